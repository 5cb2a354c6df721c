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
    sections_.reserve(sections_.size() + size / 4 + 1);
}

uint32_t Sections::KeepValue(Span text)
{
    uint32_t at = static_cast<uint32_t>(store_.size());
    AppendFolded(text, true, &store_);
    store_.push_back('\0');
    return at;
}

void Sections::CloseWithoutPath(size_t i)
{
    Span name = NameOf(i);
    if (!MayBeWord(name, "homes") || !IsWord(name, "homes"))
        sections_[i].available = false;
}

namespace {

// The bits of a hash that settling sorts by: enough that few names share them.
constexpr int kSortedFrom = 10;

// Sorts keyed by the hash's bits from kSortedFrom on, keeping the order of equal ones: two
// passes over eleven bits each.
template <class Keyed>
void SortByHash(std::vector<Keyed> *keyed)
{
    std::vector<Keyed> sorted(keyed->size());
    for (int shift = kSortedFrom; shift < 32; shift += 11) {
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

// The segments of each name in *keyed become its first segment's section: each later one gives
// it the values it set itself, and each is closed as it was when its next header was read (the
// open one is not closed yet). Only the names whose hashes agree in the bits sorted by are
// looked at together, and only in runs of at least shortest segments: most names have such bits
// of their own, and the caller closes those alone in the order of the sections, as they lie in
// memory.
void Sections::GroupRuns(std::vector<Keyed> *keyed, size_t shortest, Grouping *grouping)
{
    SortByHash(keyed);
    for (size_t run = 0; run < keyed->size();) {
        size_t end = run + 1;
        while (end < keyed->size() &&
               (*keyed)[end].hash >> kSortedFrom == (*keyed)[run].hash >> kSortedFrom)
            end++;
        if (end - run >= shortest) {
            // Side by side by name, each name's segments in the order they were read.
            std::stable_sort(keyed->begin() + static_cast<ptrdiff_t>(run),
                             keyed->begin() + static_cast<ptrdiff_t>(end),
                             [this](const Keyed &a, const Keyed &b) {
                                 return NameBefore(NameOf(a.index), NameOf(b.index));
                             });
            for (size_t first = run; first < end;)
                first = GroupName(*keyed, first, end, grouping);
        }
        run = end;
    }
}

// The segments of one name from first on among keyed before end: the first of them the section,
// the others taken in, in turn. Where the next name starts.
size_t Sections::GroupName(const std::vector<Keyed> &keyed, size_t first, size_t end,
                           Grouping *grouping)
{
    size_t section = keyed[first].index;
    Span name = NameOf(section);
    size_t next = first;
    for (; next < end; next++) {
        size_t segment = keyed[next].index;
        Span other = NameOf(segment);
        if (next > first && !SameName(name.at, name.len, other.at, other.len))
            break;
        if (!grouping->fate.empty())
            grouping->fate[segment] = segment == section ? Fate::Named : Fate::TakenIn;
        if (segment != section)
            TakeIn(section, segment);
        if (segment == grouping->open)
            grouping->became = section;
        else
            Close(section);
    }
    return next;
}

// Every name settled: the runs of names that share sorted bits, then the others closed in order.
void Sections::GroupAll(Grouping *grouping)
{
    grouping->fate.assign(sections_.size(), Fate::Alone);
    std::vector<Keyed> segments;
    segments.reserve(sections_.size());
    for (size_t i = 1; i < sections_.size(); i++)
        segments.push_back(Keyed{sections_[i].hash, static_cast<uint32_t>(i)});
    GroupRuns(&segments, 2, grouping);
    for (size_t i = 1; i < sections_.size(); i++) {
        if (grouping->fate[i] == Fate::Alone && i != grouping->open)
            Close(i);
    }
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
    Grouping grouping{open, open, {}};
    GroupAll(&grouping);
    slots_.assign(64, Keyed{0, 0});
    for (size_t i = 1; i < sections_.size(); i++) {
        if (grouping.fate[i] != Fate::TakenIn)
            Index(sections_[i].hash, i);
    }
    indexed_ = true;
    return grouping.became;
}

// A section may be a share only if one of its segments holds a path text: its own, or the one
// it took from [global]. Where few do (a lookup keeps only the paths that may hold its target),
// only the names of those are settled: every segment whose hash has the bit of such a name in a
// small filter is grouped, so that each such name is grouped with all its segments, and a few
// other names besides, which does no harm. The rest are no shares whatever their names.
void Sections::SettleAtEnd()
{
    Grouping grouping{kNone, kNone, {}};
    // 64 bits a name for as many as an eighth of the sections, beyond which all are settled.
    size_t words = 128;
    while (words * 4 < sections_.size())
        words *= 2;
    std::vector<uint32_t> filter(words, 0);
    uint32_t mask = static_cast<uint32_t>(words * 32 - 1);
    size_t holding = 0;
    for (size_t i = 1; i < sections_.size(); i++) {
        uint32_t hash = sections_[i].hash;
        if (sections_[i].path > kNoShare) {
            filter[(hash & mask) / 32] |= 1u << (hash & 31);
            holding++;
        }
    }
    if (holding * 8 > sections_.size()) {
        GroupAll(&grouping);
        return;
    }
    std::vector<Keyed> wanted;
    for (size_t i = 1; i < sections_.size(); i++) {
        uint32_t hash = sections_[i].hash;
        if (filter[(hash & mask) / 32] & (1u << (hash & 31)))
            wanted.push_back(Keyed{hash, static_cast<uint32_t>(i)});
    }
    GroupRuns(&wanted, 1, &grouping);  // what became of them is not kept
}

size_t Sections::Find(Span name) const
{
    return Find(name, Hash(name));
}

// The section named name, of hash hash, or kNone.
size_t Sections::Find(Span name, uint32_t hash) const
{
    size_t mask = slots_.size() - 1;
    for (size_t slot = hash & mask;; slot = (slot + 1) & mask) {
        const Keyed &entry = slots_[slot];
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
