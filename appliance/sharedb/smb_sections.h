// smb_sections.h - the sections of one reading of smb.conf, for the share database: the values a
// share list needs of each, their texts in one store, and the finding of a section by its name.
// Internal to the share database: nothing here is exported.
//
// A reading seldom names a section twice, and finding each name as its header is read costs a
// probe at random into an index as large as the file's sections. So a header is first taken for
// a new section, a segment, and the segments of one name are found together only when they must
// be (Settle): when a copy needs to find its section by name, or when the reading ends. From a
// copy on, every header is found in an index.
#pragma once

#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <new>
#include <vector>

#include "smb_lines.h"

namespace smbconf {

// Texts one after the other in one block, which grows in place where it can: realloc moves the
// pages of a large block instead of copying them, so that growing never holds two copies.
class TextStore {
public:
    TextStore() { Grow(4096); }
    ~TextStore() { free(data_); }
    TextStore(const TextStore &) = delete;
    TextStore &operator=(const TextStore &) = delete;

    size_t size() const { return size_; }
    const char *data() const { return data_; }
    void reserve(size_t capacity)
    {
        if (capacity > capacity_)
            Grow(capacity);
    }
    void append(const char *text, size_t len)
    {
        if (len > capacity_ - size_)
            Grow(std::max(capacity_ * 2, size_ + len));
        memcpy(data_ + size_, text, len);
        size_ += len;
    }
    void push_back(char c)
    {
        if (size_ == capacity_)
            Grow(capacity_ * 2);
        data_[size_++] = c;
    }
    void resize(size_t size) { size_ = size; }  // shorter only

private:
    void Grow(size_t capacity)
    {
        char *grown = static_cast<char *>(realloc(data_, capacity));
        if (grown == nullptr)
            throw std::bad_alloc();
        data_ = grown;
        capacity_ = capacity;
    }

    char *data_ = nullptr;
    size_t size_ = 0;
    size_t capacity_ = 0;
};

// A section: offsets of its texts in the store, and which of its values it set itself (a copy
// into it leaves those; a segment of a name read before gives the section those alone).
struct Section {
    uint32_t name = 0;
    uint32_t hash = 0;  // of the name (Sections::Hash)
    uint32_t path = 0;
    uint32_t comment = 0;
    bool available = true;
    bool own_path = false;
    bool own_comment = false;
    bool own_available = false;
};

// The sections of a reading, [global] first. Their texts live in one store, each ended by a NUL
// (no text read can hold one); a section is found by its name, letter case not counting. A
// reading keeps no more text than it has read.
class Sections {
public:
    static constexpr size_t kGlobal = 0;
    static constexpr size_t kNone = static_cast<size_t>(-1);
    // The store starts with the empty text and a path that is no share (see KeepPath).
    static constexpr uint32_t kEmpty = 0;
    static constexpr uint32_t kNoShare = 1;

    Sections() : sections_(1) { store_.append("\0-", 3); }

    // Makes room for what a main file of size bytes may keep, so that reading it moves nothing:
    // its text is at most its bytes, its sections at most one per 4 bytes ("[a]" and a line
    // feed; a file that includes others makes room as it goes). Room not written costs no memory,
    // where moving a grown array holds it twice for a while.
    void Reserve(size_t size);

    Section &operator[](size_t i) { return sections_[i]; }
    const Section &operator[](size_t i) const { return sections_[i]; }
    size_t size() const { return sections_.size(); }
    const char *Text(uint32_t at) const { return store_.data() + at; }
    // The length of the text at at.
    size_t TextLength(uint32_t at) const { return strlen(Text(at)); }

    // The offset in the store of text, folded as a value is (text itself, most often).
    uint32_t KeepValue(Span text);
    // Gives back the store from at, the last text kept.
    void Drop(uint32_t at) { store_.resize(at); }

    // Folds name into the store as a section name is folded, where it stays only if OpenPending
    // makes a section of it; the text, valid until the store next grows.
    Span FoldPending(Span name);
    // The same for a name known to hold no blank.
    Span PendPlainName(Span name);
    void DropPending() { store_.resize(pending_); }
    // The section the pending name opens: a new segment, or, once settled, the section of that
    // name, found or made. Its values are [global]'s as they stand when it is new.
    size_t OpenPending();

    // Whether the segments are settled into sections and every name is in the index.
    bool indexed() const { return indexed_; }
    // Makes every name one section, given the values of its segments in the order they were
    // read, and indexes the names: the section that the segment open became (kNone for none).
    // The segments a section takes in are left unavailable, and are no share.
    size_t Settle(size_t open);
    // The same when the reading has ended, closing the sections (Close), without an index; only
    // the sections that may be shares are sure to be settled (see the definition).
    void SettleAtEnd();

    // The section named name (not [global]), or kNone; only once indexed.
    size_t Find(Span name) const;

    // Samba closes a section that has no path by making it unavailable, for good: naming it
    // again later and giving it a path does not bring it back. [homes], whose path is each
    // user's, is left, and so is [global].
    void Close(size_t i)
    {
        if (i != kGlobal && *Text(sections_[i].path) == '\0')
            CloseWithoutPath(i);
    }

private:
    // A name's hash beside the section it names: an index slot (index plus one; 0 is a free
    // slot), or a segment to be settled.
    struct Keyed {
        uint32_t hash;
        uint32_t index;
    };

    static uint32_t Hash(Span name);
    Span NameOf(size_t i) const
    {
        return Span{Text(sections_[i].name), TextLength(sections_[i].name)};
    }
    size_t NewSection(uint32_t name, uint32_t hash);
    void CloseWithoutPath(size_t i);
    // What settling made of a segment: a section alone with its name, one that took in later
    // segments of its name, or one taken in.
    enum class Fate : unsigned char { Alone, Named, TakenIn };
    // A settling under way.
    struct Grouping {
        size_t open;             // the segment still open, or kNone
        size_t became;           // the section it became
        std::vector<Fate> fate;  // of each segment, unless empty
    };
    void GroupAll(Grouping *grouping);
    void GroupRuns(std::vector<Keyed> *keyed, size_t shortest, Grouping *grouping);
    size_t GroupName(const std::vector<Keyed> &keyed, size_t first, size_t end, Grouping *grouping);
    void TakeIn(size_t section, size_t segment);
    size_t Find(Span name, uint32_t hash) const;
    void Index(uint32_t hash, size_t i);

    TextStore store_;
    size_t pending_ = 0;  // where the pending section name starts in the store
    uint32_t pending_hash_ = 0;
    std::vector<Section> sections_;
    std::vector<Keyed> slots_;  // the index, once indexed: open addressing
    size_t indexed_count_ = 0;
    bool indexed_ = false;
};

// ---- Inline: what every header costs -------------------------------------------------------

// The hash of a section name, letter case not counting: four bytes a step, each with its 0x20
// bit set, so that names equal but for the case of their letters hash alike.
inline uint32_t Sections::Hash(Span name)
{
    uint32_t hash = 2166136261u;
    size_t i = 0;
    for (; i + 4 <= name.len; i += 4) {
        uint32_t word;
        memcpy(&word, name.at + i, sizeof word);
        hash = (hash ^ (word | 0x20202020u)) * 16777619u;
    }
    uint32_t tail = static_cast<uint32_t>(name.len) << 24;
    switch (name.len - i) {  // the last bytes, fewer than four
    case 3:
        tail |= static_cast<uint32_t>(static_cast<unsigned char>(name.at[i + 2] | 0x20)) << 16;
        [[fallthrough]];
    case 2:
        tail |= static_cast<uint32_t>(static_cast<unsigned char>(name.at[i + 1] | 0x20)) << 8;
        [[fallthrough]];
    case 1: tail |= static_cast<unsigned char>(name.at[i] | 0x20); break;
    default: break;
    }
    hash = (hash ^ tail) * 16777619u;
    // A product's low bits come from its factors' low bits alone, and the index and the sort
    // start from the low bits: the high ones are mixed down into them.
    hash ^= hash >> 16;
    hash *= 0x85ebca6bu;
    hash ^= hash >> 13;
    return hash;
}

inline Span Sections::FoldPending(Span name)
{
    pending_ = store_.size();
    AppendFolded(name, false, &store_);
    Span folded{store_.data() + pending_, store_.size() - pending_};
    pending_hash_ = Hash(folded);
    return folded;
}

inline Span Sections::PendPlainName(Span name)
{
    pending_ = store_.size();
    store_.append(name.at, name.len);
    pending_hash_ = Hash(name);
    return Span{store_.data() + pending_, name.len};
}

[[gnu::always_inline]] inline size_t Sections::OpenPending()
{
    if (indexed_) {
        Span name{store_.data() + pending_, store_.size() - pending_};
        size_t found = Find(name, pending_hash_);
        if (found != kNone) {
            DropPending();
            return found;
        }
    }
    store_.push_back('\0');
    size_t i = NewSection(static_cast<uint32_t>(pending_), pending_hash_);
    if (indexed_)
        Index(pending_hash_, i);
    return i;
}

inline size_t Sections::NewSection(uint32_t name, uint32_t hash)
{
    Section section;
    section.name = name;
    section.hash = hash;
    section.path = sections_[kGlobal].path;
    section.comment = sections_[kGlobal].comment;
    section.available = sections_[kGlobal].available;
    sections_.push_back(section);
    return sections_.size() - 1;
}

}  // namespace smbconf
