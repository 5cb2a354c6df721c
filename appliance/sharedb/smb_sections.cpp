// smb_sections.cpp - the sections of a reading and their names (see smb_sections.h).
#include "smb_sections.h"

namespace smbconf {

namespace {

// Whether name a sorts before name b, letter case not counting: the order that puts the segments
// of one name side by side.
bool NameBefore(Span a, Span b)
{
    size_t common = std::min(a.len, b.len);
    for (size_t i = 0; i < common; i++) {
        unsigned char x = static_cast<unsigned char>(LowerAscii(a.at[i]));
        unsigned char y = static_cast<unsigned char>(LowerAscii(b.at[i]));
        if (x != y)
            return x < y;
    }
    return a.len < b.len;
}

}  // namespace

void Sections::Reserve(size_t size)
{
    store_.reserve(store_.size() + size + 1);
    sections_.reserve(sections_.size() + size / 16 + 1);
    segments_.reserve(segments_.size() + size / 16 + 1);
}

uint32_t Sections::KeepValue(Span text)
{
    uint32_t at = static_cast<uint32_t>(store_.size());
    Span trimmed = Trimmed(text);
    if (FindBlank(trimmed.at, trimmed.end()) == trimmed.end())
        store_.append(trimmed.at, trimmed.len);
    else
        AppendFolded(trimmed, false, &store_);
    store_.push_back('\0');
    return at;
}

void Sections::Close(size_t i)
{
    Section &section = sections_[i];
    if (i == kGlobal || *Text(section.path) != '\0')
        return;
    Span name = NameOf(i);
    if (!MayBeWord(name, "homes") || !IsWord(name, "homes"))
        section.available = false;
}

namespace {

// Sorts keyed by hash, keeping the order of equal ones: three passes over eleven bits each.
template <class Keyed>
void SortByHash(std::vector<Keyed> *keyed)
{
    std::vector<Keyed> sorted(keyed->size());
    for (int shift = 0; shift < 32; shift += 11) {
        size_t start[2049] = {};
        for (const Keyed &k : *keyed)
            start[((k.hash >> shift) & 2047) + 1]++;
        for (size_t bucket = 1; bucket < 2049; bucket++)
            start[bucket] += start[bucket - 1];
        for (const Keyed &k : *keyed)
            sorted[start[(k.hash >> shift) & 2047]++] = k;
        keyed->swap(sorted);
    }
}

}  // namespace

// The segments of each name become its first segment's section: each later one gives it the
// values it set itself, and each is closed as it was when its next header was read (the open
// one is not closed yet). What became of each segment into *fate; the section that open became.
// Only the names of one hash are looked at together, most names having a hash of their own; the
// closing of those goes in the order of the sections, as they lie in memory.
size_t Sections::Group(size_t open, std::vector<Fate> *fate)
{
    fate->assign(sections_.size(), Fate::Alone);
    SortByHash(&segments_);
    size_t became = open;
    for (size_t run = 0; run < segments_.size();) {
        size_t end = run + 1;
        while (end < segments_.size() && segments_[end].hash == segments_[run].hash)
            end++;
        if (end - run > 1) {
            // Side by side by name, each name's segments in the order they were read.
            std::stable_sort(segments_.begin() + static_cast<ptrdiff_t>(run),
                             segments_.begin() + static_cast<ptrdiff_t>(end),
                             [this](const Keyed &a, const Keyed &b) {
                                 return NameBefore(NameOf(a.index), NameOf(b.index));
                             });
            for (size_t first = run; first < end;)
                first = GroupName(first, end, open, &became, fate);
        }
        run = end;
    }
    std::vector<Keyed>().swap(segments_);
    for (size_t i = 1; i < sections_.size(); i++) {
        if ((*fate)[i] == Fate::Alone && i != open)
            Close(i);
    }
    return became;
}

// The segments of one name from first on among the sorted ones before end: the first of them the
// section, the others taken in, in turn. Where the next name starts.
size_t Sections::GroupName(size_t first, size_t end, size_t open, size_t *became,
                           std::vector<Fate> *fate)
{
    size_t section = segments_[first].index;
    Span name = NameOf(section);
    size_t next = first;
    for (; next < end; next++) {
        size_t segment = segments_[next].index;
        Span other = NameOf(segment);
        if (next > first && !SameName(name.at, name.len, other.at, other.len))
            break;
        (*fate)[segment] = segment == section ? Fate::Named : Fate::TakenIn;
        if (segment != section)
            TakeIn(section, segment);
        if (segment == open)
            *became = section;
        else
            Close(section);
    }
    return next;
}

// Gives section the values that segment, a later segment of its name, set itself; segment is
// left unavailable, no share.
void Sections::TakeIn(size_t section, size_t segment)
{
    Section &into = sections_[section];
    Section &from = sections_[segment];
    if (from.own_path) {
        into.path = from.path;
        into.own_path = true;
    }
    if (from.own_comment) {
        into.comment = from.comment;
        into.own_comment = true;
    }
    if (from.own_available) {
        into.available = from.available;
        into.own_available = true;
    }
    from.available = false;
}

size_t Sections::Settle(size_t open)
{
    std::vector<Fate> fate;
    size_t became = Group(open, &fate);
    size_t named = 0;
    for (Fate f : fate)
        named += f != Fate::TakenIn;
    size_t slots = 64;
    while (slots * 3 < (named + 1) * 4)
        slots *= 2;
    slots_.assign(slots, Keyed{0, 0});
    for (size_t i = 1; i < sections_.size(); i++) {
        if (fate[i] != Fate::TakenIn)
            Index(Hash(NameOf(i)), i);
    }
    indexed_ = true;
    return became;
}

void Sections::SettleAtEnd()
{
    std::vector<Fate> fate;
    Group(kNone, &fate);
}

size_t Sections::Find(Span name) const
{
    size_t slot;
    return Find(name, Hash(name), &slot);
}

// The section named name, of hash hash, or kNone, and in *slot the free slot where the search
// ended then.
size_t Sections::Find(Span name, uint32_t hash, size_t *slot) const
{
    size_t mask = slots_.size() - 1;
    for (*slot = hash & mask;; *slot = (*slot + 1) & mask) {
        const Keyed &entry = slots_[*slot];
        if (entry.index == 0)
            return kNone;
        if (entry.hash != hash)
            continue;
        Span found = NameOf(entry.index - 1);
        if (SameName(found.at, found.len, name.at, name.len))
            return entry.index - 1;
    }
}

// Puts section i, whose name has hash hash, in the index, which is kept at most three quarters
// full.
void Sections::Index(uint32_t hash, size_t i)
{
    if ((indexed_count_ + 1) * 4 > slots_.size() * 3) {
        std::vector<Keyed> old(slots_.size() * 2, Keyed{0, 0});
        old.swap(slots_);
        indexed_count_ = 0;
        for (const Keyed &entry : old) {
            if (entry.index != 0)
                Index(entry.hash, entry.index - 1);
        }
    }
    size_t mask = slots_.size() - 1, slot = hash & mask;
    while (slots_[slot].index != 0)
        slot = (slot + 1) & mask;
    slots_[slot] = Keyed{hash, static_cast<uint32_t>(i + 1)};
    indexed_count_++;
}

}  // namespace smbconf
