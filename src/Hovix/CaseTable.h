#pragma once
// The simple lower-case mapping of the code points above ASCII.
namespace Hovix::CaseTable {

// The code point's one-to-one lower-case form, or the code point itself.
char32_t Lower(char32_t c);

}  // namespace Hovix::CaseTable
