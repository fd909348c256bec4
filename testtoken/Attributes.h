// The attributes of a token file's objects as the module reports them.
#pragma once
#include <optional>
#include <string>
#include <vector>

#include "TokenFile.h"

namespace testtoken {

// The attribute's bytes; empty when the object has no such attribute.
std::optional<std::vector<unsigned char>> AttributeBytes(const Object& object, CK_ATTRIBUTE_TYPE type);

// Whether every attribute of the template is on the object with equal bytes.
bool MatchesTemplate(const Object& object, const CK_ATTRIBUTE* attributes, CK_ULONG count);

// Fills the template as C_GetAttributeValue does, reporting the file's length overrides. A
// template of more than one attribute is answered as `batchAnswers` (the file's batch_answers) says.
CK_RV ReadAttributes(const Object& object, CK_ATTRIBUTE* attributes, CK_ULONG count, const std::string& batchAnswers);

// A new object from C_CreateObject's template: the file's own fields where it has them, any
// other attribute kept as given. CKR_OK, or why the template is refused.
CK_RV ObjectFromTemplate(const CK_ATTRIBUTE* attributes, CK_ULONG count, Object& object);

}  // namespace testtoken
