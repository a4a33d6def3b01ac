// Character references in an XML document that name characters XML does not allow.
#pragma once

#include <cstdint>
#include <span>

namespace platform {

// Whether XML allows the character at all: tab, LF, CR and the code points from U+0020 to
// U+10FFFF, without the surrogates U+D800..U+DFFF, U+FFFE and U+FFFF.
bool XmlAllowsCharacter(uint32_t code_point);

// Whether the document holds a character reference (&#N; or &#xN;) to a character XML does not
// allow, which makes it not well-formed. The code units are taken as an XML parser's automatic
// detection takes them (UTF-32 or UTF-16 by a byte order mark or a leading '<' of that width,
// else single bytes). References inside comments, CDATA sections and processing instructions
// are none and do not count.
bool HoldsForbiddenCharacterReference(std::span<const uint8_t> document);

}  // namespace platform
