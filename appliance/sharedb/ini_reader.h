// ini_reader.h - the lines of an smb.conf file as Samba's own reader takes them, handed on one
// section header or parameter at a time. It knows nothing of sections, shares or includes: what
// a header or a parameter means is its handler's business. Private to the share database.
//
//   - logical lines: a line ending in a backslash (blanks may follow it) goes on on the next one,
//     the backslash and those blanks dropped and nothing else, anywhere in the line: inside a
//     section name, a parameter name or a value, and after a section header's ']' (which then
//     swallows the next line); a backslash as the text's last byte stays. A line's leading blanks
//     are dropped, not those of a line it goes on on. Lines whose first non-blank character is
//     '#' or ';' are comments, ending at their line's end even when it ends in a backslash. A NUL
//     byte ends a logical line's text: what follows it is passed over;
//   - blanks are the white space but the line feed (space, tab, CR, VT, FF);
//   - a logical line whose first byte is '[' is a header: its name runs to the first ']', what
//     follows is ignored; the name's runs of blanks are each its first blank, the blanks at its
//     ends kept ("[ a  b ]" is " a b ");
//   - any other line is "name = value": the name is what stands before the first '=', the value
//     what follows it, without the blanks at its ends and each run of blanks its first blank; a
//     line without '=' is passed over.
// Refused, as Samba refuses them: a '[' not closed on its logical line (a NUL before the ']'
// included), an empty section name, and a parameter without a name ("= x", "  = x").
#pragma once

#include <stddef.h>

#include <string_view>

namespace ini {

// Whether c is a blank: the white space but the line feed.
inline bool IsBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f';
}

// What a reading is told, in the order of the text. Each text handed on is valid for the call
// only. A handler that returns false stops the reading, which then fails.
class Handler {
public:
    // A header's name, as above: never empty.
    virtual bool Section(std::string_view name) = 0;
    // A parameter: its name as written (holding at least one byte that is not a blank, blanks
    // anywhere left for the handler to weigh), and its value as above (maybe empty).
    virtual bool Parameter(std::string_view name, std::string_view value) = 0;

protected:
    ~Handler() = default;
};

// Reads text (len bytes, the whole of one file), calling handler for each header and parameter.
// The bytes of text are the reading's scratch: lines are joined and folded in place. Returns
// false when the text is refused (above) or handler stopped the reading; work and memory are
// linear in len.
bool Read(char *text, size_t len, Handler *handler);

}  // namespace ini
