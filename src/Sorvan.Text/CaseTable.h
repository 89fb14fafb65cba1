#pragma once
// The simple (one-to-one) letter-case mappings that the daemon and hovix
// share, from one table: the daemon folds UTF-16 code units to upper case
// for its window rules, hovix lower-cases its chords. No C library locale
// is involved, so they are the same on every build.
namespace Sorvan::Text {

// The upper-case form of a UTF-16 code unit (as a code point below
// U+10000), or the unit itself; code points outside the BMP, and units
// without a one-to-one mapping, stay as they are. U+0131 (dotless i) stays
// too, as in the invariant casing of Windows, so that the only non-ASCII
// unit that folds onto ASCII is the long s.
char32_t SimpleUpper(char32_t c);

// The lower-case form of a code point of any plane, or the code point
// itself. U+0130 (capital I with dot) has no one-to-one form and stays; the
// only code point above ASCII that lower-cases onto ASCII is the Kelvin sign.
char32_t SimpleLower(char32_t c);

}  // namespace Sorvan::Text
