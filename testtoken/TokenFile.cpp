/*
 * Turns the token's text file into a TokenFile and back. Loading goes from LoadTokenFile through
 * ParseTokenFile, which feeds numbered lines to a Parser; the Parser tracks the current section
 * and fills the last slot, object or fault added. Saving formats the sections in a fixed order
 * into a temporary file and moves that over the target. The Parse and Format helpers come in pairs
 * and must stay in step, since what one writes the other has to read back. Small helpers for the
 * call log and for attribute values close the file.
 */
#include "TokenFile.h"

#include <climits>
#include <cstring>
#include <cstdio>
#include <fstream>
#include <set>
#include <sstream>

#include "PlatformFiles.h"

namespace testtoken {
namespace {

// Read in both directions: ParseClass looks up the name, FormatClass the value. A class missing
// here still survives a save, as a number.
const std::map<CK_OBJECT_CLASS, std::string> kClassNames = {
    {CKO_DATA, "data"},
    {CKO_CERTIFICATE, "certificate"},
    {CKO_PUBLIC_KEY, "public_key"},
    {CKO_PRIVATE_KEY, "private_key"},
    {CKO_SECRET_KEY, "secret_key"},
};

// The attributes a "length.<name>" key can name; any other is written as a number.
const std::map<CK_ATTRIBUTE_TYPE, std::string> kAttributeNames = {
    {CKA_CLASS, "class"},
    {CKA_ID, "id"},
    {CKA_LABEL, "label"},
    {CKA_VALUE, "value"},
};

const std::set<std::string> kBatchAnswers = {"standard", "too_small_length", "strict", "ok_unavailable", "ok_long"};

// The key attributes an object's "modulus", "public_exponent", "ec_params" and "ec_point" set.
const std::map<std::string, CK_ATTRIBUTE_TYPE> kKeyParts = {
    {"modulus", CKA_MODULUS},
    {"public_exponent", CKA_PUBLIC_EXPONENT},
    {"ec_params", CKA_EC_PARAMS},
    {"ec_point", CKA_EC_POINT},
};

// Tells FormatObject which attributes already have a line under their own name, so that they are
// not written a second time as "attribute." lines.
bool IsKeyPart(CK_ATTRIBUTE_TYPE type) {
    for (const auto& part : kKeyParts) {
        if (part.second == type) return true;
    }
    return false;
}

const std::set<std::string> kTokenStates = {"present", "absent", "unrecognized"};
const std::set<std::string> kPinStates = {"ok", "locked", "expired"};

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

std::string Trim(const std::string& text) {
    // For text of blanks alone, begin runs up to end and the result is empty.
    size_t begin = 0, end = text.size();
    while (begin < end && IsBlank(text[begin])) ++begin;
    while (end > begin && IsBlank(text[end - 1])) --end;
    return text.substr(begin, end - begin);
}

// Decimal or 0x hex, no sign, within CK_ULONG.
bool ParseNumber(const std::string& text, unsigned long& out) {
    // More than two characters are required, so a bare "0x" is taken as decimal and refused at the
    // 'x'.
    bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
    std::string digits = hex ? text.substr(2) : text;
    if (digits.empty()) return false;
    unsigned long long value = 0;
    for (char c : digits) {
        int digit;
        if (c >= '0' && c <= '9') digit = c - '0';
        else if (hex && c >= 'a' && c <= 'f') digit = c - 'a' + 10;
        else if (hex && c >= 'A' && c <= 'F') digit = c - 'A' + 10;
        else return false;
        // Shifts the earlier digits up one place and adds the new one: "0x1F" gives 1, then 1 * 16
        // + 15 = 31.
        value = value * (hex ? 16 : 10) + digit;
        if (value > ULONG_MAX) return false;
    }
    out = static_cast<unsigned long>(value);
    return true;
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Reads two digits per byte, in either case, so an odd count is refused. Empty text succeeds with
// no bytes, which is how an attribute that is present but empty is written. After a bad digit, out
// holds the bytes read before it.
bool ParseHex(const std::string& text, std::vector<unsigned char>& out) {
    if (text.size() % 2 != 0) return false;
    out.clear();
    for (size_t i = 0; i < text.size(); i += 2) {
        int high = HexDigit(text[i]), low = HexDigit(text[i + 1]);
        if (high < 0 || low < 0) return false;
        out.push_back(static_cast<unsigned char>(high * 16 + low));
    }
    return true;
}

// Writes two lower-case digits per byte, high half first: the byte 0x4F becomes "4f". No bytes
// give empty text, which ParseHex accepts again.
std::string FormatHex(const std::vector<unsigned char>& bytes) {
    static const char kDigits[] = "0123456789abcdef";
    std::string text;
    for (unsigned char b : bytes) {
        text += kDigits[b >> 4];
        text += kDigits[b & 0xF];
    }
    return text;
}

// The width is a minimum, filled up with zeros: 5 with width 8 gives "0x00000005", with width 0
// "0x5". The buffer has room for the 16 digits of a 64-bit number.
std::string FormatHexNumber(unsigned long value, int width) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "0x%0*lX", width, value);
    return buffer;
}

bool ParseYesNo(const std::string& text, bool& out) {
    if (text != "yes" && text != "no") return false;
    out = text == "yes";
    return true;
}

const char* YesNo(bool value) { return value ? "yes" : "no"; }

// A quoted value: "..." with \\, \" and \xHH; after it only a comment may follow.
bool ParseQuoted(const std::string& raw, std::string& out) {
    out.clear();
    // Starts after the opening quote, which ParseValue has already seen at position 0.
    size_t i = 1;
    for (; i < raw.size() && raw[i] != '"'; ++i) {
        if (raw[i] != '\\') {
            out += raw[i];
            continue;
        }
        if (i + 1 >= raw.size()) return false;
        char escaped = raw[++i];
        if (escaped == 'x') {
            // Here i stands on the 'x', and both digits after it must still lie inside raw.
            if (i + 2 >= raw.size()) return false;
            int high = HexDigit(raw[i + 1]), low = HexDigit(raw[i + 2]);
            if (high < 0 || low < 0) return false;
            out += static_cast<char>(high * 16 + low);
            // Stops on the second digit; the loop's own step then moves past it.
            i += 2;
        } else if (escaped == '\\' || escaped == '"') {
            out += escaped;
        } else {
            return false;
        }
    }
    // The text ran out before a closing quote.
    if (i >= raw.size()) return false;
    std::string rest = Trim(raw.substr(i + 1));
    return rest.empty() || rest[0] == '#';
}

// What follows '=': quoted text, or the text up to a '#' comment.
bool ParseValue(const std::string& raw, std::string& out) {
    std::string text = Trim(raw);
    if (!text.empty() && text[0] == '"') return ParseQuoted(text, out);
    // Unquoted text ends at the first '#', so "a # b" is read as "a". Without a '#', find gives
    // npos and substr takes everything.
    out = Trim(text.substr(0, text.find('#')));
    return true;
}

// True for text that ParseValue would not give back unchanged: blanks at either end would be
// trimmed, a leading quote would start quoted text, a '#' would start a comment, and a control
// character such as a newline could break the line. Empty text needs no quotes, because nothing
// after '=' already reads as empty.
bool NeedsQuotes(const std::string& text) {
    if (text.empty()) return false;
    if (IsBlank(text.front()) || IsBlank(text.back()) || text.front() == '"') return true;
    // Taken as unsigned, so that the bytes of non-ASCII text, 0x80 and up, do not count as
    // negative and fall below 0x20.
    for (unsigned char c : text) {
        if (c == '#' || c < 0x20 || c == 0x7F) return true;
    }
    return false;
}

std::string FormatText(const std::string& text) {
    if (!NeedsQuotes(text)) return text;
    std::string quoted = "\"";
    for (unsigned char c : text) {
        if (c == '\\' || c == '"') {
            quoted += '\\';
            quoted += static_cast<char>(c);
        } else if (c < 0x20 || c == 0x7F) {
            // FormatHexNumber gives "0x0A" for a newline; dropping its first two characters leaves
            // "0A", so "\x0A" is written, the form ParseQuoted reads.
            quoted += "\\x" + FormatHexNumber(c, 2).substr(2);
        } else {
            quoted += static_cast<char>(c);
        }
    }
    return quoted + "\"";
}

// Tries the names first, then a number, so both "data" and a hex value work. On failure out keeps
// its old value.
bool ParseClass(const std::string& text, CK_OBJECT_CLASS& out) {
    for (const auto& [value, name] : kClassNames) {
        if (name == text) {
            out = value;
            return true;
        }
    }
    return ParseNumber(text, out);
}

std::string FormatClass(CK_OBJECT_CLASS value) {
    auto named = kClassNames.find(value);
    return named != kClassNames.end() ? named->second : FormatHexNumber(value, 8);
}

bool ParseAttributeName(const std::string& text, CK_ATTRIBUTE_TYPE& out) {
    for (const auto& [type, name] : kAttributeNames) {
        if (name == text) {
            out = type;
            return true;
        }
    }
    return ParseNumber(text, out);
}

// Falls back to hex without padding, which ParseAttributeName reads back through ParseNumber.
std::string FormatAttributeName(CK_ATTRIBUTE_TYPE type) {
    auto named = kAttributeNames.find(type);
    return named != kAttributeNames.end() ? named->second : FormatHexNumber(type, 0);
}

// Reads the file line by line; a method that returns false has set the error.
class Parser {
public:
    // Writes straight into the caller's TokenFile, which must outlive the parser. A failed parse
    // therefore leaves the entries read so far in it.
    explicit Parser(TokenFile& out) : out_(out) {}

    bool Line(const std::string& line, int number) {
        line_ = number;
        std::string text = Trim(line);
        if (text.empty() || text[0] == '#') return true;
        // The section before must be checked first: Header may add a new fault, and section_ and
        // faults.back() would then no longer speak of the old one.
        if (text[0] == '[') return EndSection() && Header(text);
        // The first '=' splits the line, so a value may hold further ones.
        size_t equals = text.find('=');
        if (equals == std::string::npos) return Fail("expected \"key = value\"");
        std::string key = Trim(text.substr(0, equals)), value;
        if (!ParseValue(text.substr(equals + 1), value)) return Fail("bad quoted text");
        if (section_ == Section::None) return Fail("\"" + key + "\" outside a section");
        // insert reports whether the key was new. Header empties the set, so the same key may come
        // back in the next section.
        if (!keys_.insert(key).second) return Fail("duplicate key \"" + key + "\"");
        return Key(key, value);
    }

    // The last section has no header after it to trigger its check, so this must be called once
    // the lines have run out.
    bool Finish() { return EndSection(); }

    const std::string& Error() const { return error_; }

private:
    enum class Section { None, Module, Slot, Object, Fault };

    bool Fail(const std::string& what) { return FailAt(line_, what); }

    // Returns false in all cases, so a caller can set the error and leave in one statement, as in
    // "return Fail(...)" or "parsed || Fail(...)".
    bool FailAt(int line, const std::string& what) {
        error_ = "line " + std::to_string(line) + ": " + what;
        return false;
    }

    // What only the end of a section shows is blamed on its header.
    bool EndSection() {
        // Header adds the fault before it enters the section, so back() exists here. An empty call
        // counts as a missing one.
        if (section_ == Section::Fault && out_.faults.back().call.empty()) {
            return FailAt(sectionLine_, "fault without call");
        }
        return true;
    }

    bool Header(const std::string& text) {
        size_t close = text.find(']');
        if (close == std::string::npos) return Fail("missing ']'");
        std::string rest = Trim(text.substr(close + 1));
        if (!rest.empty() && rest[0] != '#') return Fail("text after the section name");
        std::string name = Trim(text.substr(1, close - 1));
        keys_.clear();
        if (name == "module") return Begin(Section::Module);
        if (name == "fault") {
            out_.faults.emplace_back();
            return Begin(Section::Fault);
        }
        size_t space = name.find(' ');
        std::string kind = name.substr(0, space);
        unsigned long number = 0;
        // The test for a missing space must come first, since substr would throw on npos. "slot
        // 0x2" splits into the kind "slot" and the number 2.
        if (space == std::string::npos || !ParseNumber(Trim(name.substr(space)), number)) {
            return Fail("unknown section \"" + name + "\"");
        }
        if (kind == "slot") return BeginSlot(number);
        if (kind == "object") return BeginObject(number);
        return Fail("unknown section \"" + name + "\"");
    }

    // Remembers the header's line, because EndSection runs when line_ has already moved on.
    bool Begin(Section section) {
        section_ = section;
        sectionLine_ = line_;
        return true;
    }

    // Adds the slot at the end of the list, where Key finds it through back() for the lines that
    // follow. Ids must be unique, as slots are later looked up by id.
    bool BeginSlot(CK_SLOT_ID id) {
        for (const Slot& slot : out_.slots) {
            if (slot.id == id) return Fail("duplicate slot " + std::to_string(id));
        }
        out_.slots.emplace_back();
        out_.slots.back().id = id;
        return Begin(Section::Slot);
    }

    // Refuses a handle already in use, because objects are looked up by handle alone, whatever
    // their slot.
    bool BeginObject(CK_OBJECT_HANDLE handle) {
        if (handle == CK_INVALID_HANDLE) return Fail("object handle 0 is not a handle");
        for (const Object& object : out_.objects) {
            if (object.handle == handle) return Fail("duplicate object handle " + std::to_string(handle));
        }
        out_.objects.emplace_back();
        out_.objects.back().handle = handle;
        return Begin(Section::Object);
    }

    bool Key(const std::string& key, const std::string& value) {
        switch (section_) {
            case Section::Module: return ModuleKey(key, value);
            case Section::Slot: return SlotKey(out_.slots.back(), key, value);
            case Section::Object: return ObjectKey(out_.objects.back(), key, value);
            case Section::Fault: return FaultKey(out_.faults.back(), key, value);
            case Section::None: break;
        }
        return Fail("\"" + key + "\" outside a section");
    }

    // Fail runs only when the text did not parse, and its false becomes the result. Bool and Hex
    // work the same way.
    bool Number(const std::string& value, unsigned long& out) {
        return ParseNumber(value, out) || Fail("\"" + value + "\" is not a number");
    }

    bool Bool(const std::string& value, bool& out) {
        return ParseYesNo(value, out) || Fail("\"" + value + "\" is not yes or no");
    }

    bool Hex(const std::string& value, std::vector<unsigned char>& out) {
        return ParseHex(value, out) || Fail("\"" + value + "\" is not hex bytes");
    }

    // Copies the value only when it is in the set, so a misspelt state stops the parse at its line
    // and is not carried into the token.
    bool OneOf(const std::set<std::string>& allowed, const std::string& value, std::string& out) {
        if (allowed.count(value) == 0) return Fail("\"" + value + "\" is not a known state");
        out = value;
        return true;
    }

    bool UnknownKey(const std::string& key) { return Fail("unknown key \"" + key + "\""); }

    bool ModuleKey(const std::string& key, const std::string& value) {
        if (key == "search_batch") return Number(value, out_.searchBatch);
        if (key == "search_repeat") return Bool(value, out_.searchRepeat);
        if (key == "empty_search_hides") {
            // Parsed into a plain variable first, so the optional stays empty unless the class is
            // good.
            CK_OBJECT_CLASS objectClass = 0;
            if (!ParseClass(value, objectClass)) return Fail("\"" + value + "\" is not a class");
            out_.emptySearchHides = objectClass;
            return true;
        }
        if (key == "user_logged_in") return Bool(value, out_.userLoggedIn);
        if (key == "thread") return Bool(value, out_.moduleThread);
        if (key == "stale_sessions") return Bool(value, out_.staleSessions);
        if (key == "batch_answers") return OneOf(kBatchAnswers, value, out_.batchAnswers);
        return UnknownKey(key);
    }

    bool SlotKey(Slot& slot, const std::string& key, const std::string& value) {
        if (key == "token") return OneOf(kTokenStates, value, slot.token);
        // The comma stores the text and then yields true; a label or PIN has no form to check
        // here.
        if (key == "label") return (slot.label = value), true;
        if (key == "pin") return (slot.pin = value), true;
        if (key == "pin_state") return OneOf(kPinStates, value, slot.pinState);
        if (key == "tries_left") return Number(value, slot.triesLeft);
        if (key == "max_tries") return Number(value, slot.maxTries);
        if (key == "min_pin") return Number(value, slot.minPin);
        if (key == "max_pin") return Number(value, slot.maxPin);
        if (key == "pin_pad") return Bool(value, slot.pinPad);
        return UnknownKey(key);
    }

    bool ObjectKey(Object& object, const std::string& key, const std::string& value) {
        // The number is not compared with the slots read so far, so an object may come before its
        // slot's section.
        if (key == "slot") return Number(value, object.slot);
        if (key == "class") {
            CK_OBJECT_CLASS objectClass = 0;
            if (!ParseClass(value, objectClass)) return Fail("\"" + value + "\" is not a class");
            object.objectClass = objectClass;
            return true;
        }
        // emplace makes the optional present before the bytes are read. "id =" with nothing after
        // it thus means an attribute of 0 bytes, while no "id" line means no attribute.
        if (key == "id") return Hex(value, object.id.emplace());
        if (key == "label") return (object.label = value), true;
        if (key == "value") return Hex(value, object.value.emplace());
        if (key == "private") return Bool(value, object.isPrivate.emplace());
        if (key == "certificate_type") return Number(value, object.certificateType.emplace());
        if (key == "certificate_category") return Number(value, object.certificateCategory.emplace());
        if (key == "key_type") {
            CK_ULONG keyType = 0;
            if (!Number(value, keyType)) return false;
            // Kept as raw bytes among the other attributes, in the layout UlongBytes gives;
            // FormatObject turns them back into a number.
            object.attributes[CKA_KEY_TYPE] = UlongBytes(keyType);
            return true;
        }
        const auto part = kKeyParts.find(key);
        if (part != kKeyParts.end()) return Hex(value, object.attributes[part->second]);
        const std::string lengthPrefix = "length.";
        // Compares just the first characters of the key; a key shorter than the prefix cannot
        // match. "length.label = 5" stores 5 under CKA_LABEL and leaves the label itself alone.
        if (key.compare(0, lengthPrefix.size(), lengthPrefix) == 0) {
            CK_ATTRIBUTE_TYPE type = 0;
            if (!ParseAttributeName(key.substr(lengthPrefix.size()), type)) return UnknownKey(key);
            return Number(value, object.reportedLengths[type]);
        }
        const std::string sensitivePrefix = "sensitive.";
        if (key.compare(0, sensitivePrefix.size(), sensitivePrefix) == 0) {
            CK_ATTRIBUTE_TYPE type = 0;
            bool secret = false;
            if (!ParseAttributeName(key.substr(sensitivePrefix.size()), type)) return UnknownKey(key);
            if (!Bool(value, secret)) return false;
            // "no" adds nothing and so means the same as leaving the line out, which is why
            // FormatObject writes "yes" lines alone.
            if (secret) object.sensitive.insert(type);
            return true;
        }
        const std::string attributePrefix = "attribute.";
        if (key.compare(0, attributePrefix.size(), attributePrefix) == 0) {
            CK_ATTRIBUTE_TYPE type = 0;
            // Takes a number and no name: "attribute.label" is refused as an unknown key.
            if (!ParseNumber(key.substr(attributePrefix.size()), type)) return UnknownKey(key);
            return Hex(value, object.attributes[type]);
        }
        return UnknownKey(key);
    }

    // Stores the call name unchecked; whether there is one at all is tested by EndSection, since
    // the keys may come in any order.
    bool FaultKey(Fault& fault, const std::string& key, const std::string& value) {
        if (key == "call") return (fault.call = value), true;
        if (key == "skip") return Number(value, fault.skip);
        if (key == "times") return Number(value, fault.times);
        if (key == "rv") return Number(value, fault.rv);
        if (key == "signal") return Number(value, fault.signal);
        if (key == "also_destroys") return Number(value, fault.alsoDestroys);
        return UnknownKey(key);
    }

    TokenFile& out_;
    Section section_ = Section::None;
    int line_ = 0;
    // Line of the current section's header, for errors that show only at the section's end.
    int sectionLine_ = 0;
    // Keys already seen in the current section.
    std::set<std::string> keys_;
    std::string error_;
};

void FormatModule(const TokenFile& file, std::ostringstream& out) {
    out << "[module]\n"
        << "search_batch = " << file.searchBatch << "\n"
        << "search_repeat = " << YesNo(file.searchRepeat) << "\n"
        << "user_logged_in = " << YesNo(file.userLoggedIn) << "\n";
    // The settings from here on are written only when they differ from the defaults.
    // ParseTokenFile starts from a default TokenFile, so leaving them out reads back the same.
    if (file.emptySearchHides) out << "empty_search_hides = " << FormatClass(*file.emptySearchHides) << "\n";
    if (file.moduleThread) out << "thread = yes\n";
    if (file.staleSessions) out << "stale_sessions = yes\n";
    if (file.batchAnswers != "standard") out << "batch_answers = " << file.batchAnswers << "\n";
}

// The leading newline puts a blank line between sections. Label and PIN are free text and go
// through FormatText; the states come from fixed words and need no quoting.
void FormatSlot(const Slot& slot, std::ostringstream& out) {
    out << "\n[slot " << slot.id << "]\n"
        << "token = " << slot.token << "\n"
        << "label = " << FormatText(slot.label) << "\n"
        << "pin = " << FormatText(slot.pin) << "\n"
        << "pin_state = " << slot.pinState << "\n"
        << "tries_left = " << slot.triesLeft << "\n"
        << "max_tries = " << slot.maxTries << "\n"
        << "min_pin = " << slot.minPin << "\n"
        << "max_pin = " << slot.maxPin << "\n";
    if (slot.pinPad) out << "pin_pad = yes\n";
}

// An optional field without a value gets no line, so reading the text back leaves it empty too.
// One that is present with no bytes is written as "id = ", which keeps the two cases apart.
void FormatObject(const Object& object, std::ostringstream& out) {
    out << "\n[object " << object.handle << "]\n"
        << "slot = " << object.slot << "\n";
    if (object.objectClass) out << "class = " << FormatClass(*object.objectClass) << "\n";
    if (object.id) out << "id = " << FormatHex(*object.id) << "\n";
    if (object.label) out << "label = " << FormatText(*object.label) << "\n";
    if (object.isPrivate) out << "private = " << YesNo(*object.isPrivate) << "\n";
    if (object.certificateType) out << "certificate_type = " << *object.certificateType << "\n";
    if (object.certificateCategory) out << "certificate_category = " << *object.certificateCategory << "\n";
    if (object.value) out << "value = " << FormatHex(*object.value) << "\n";
    const auto keyType = object.attributes.find(CKA_KEY_TYPE);
    // Bytes of another size are no CK_ULONG; they are written as an "attribute." line below, so
    // that nothing is lost.
    const bool namedKeyType = keyType != object.attributes.end() && keyType->second.size() == sizeof(CK_ULONG);
    if (namedKeyType) {
        CK_ULONG number = 0;
        // Copied because a byte vector promises no alignment for a CK_ULONG. The byte order is the
        // machine's own, as in UlongBytes.
        std::memcpy(&number, keyType->second.data(), sizeof number);
        out << "key_type = " << number << "\n";
    }
    for (const auto& [name, type] : kKeyParts) {
        const auto part = object.attributes.find(type);
        if (part != object.attributes.end()) out << name << " = " << FormatHex(part->second) << "\n";
    }
    for (const auto& [type, length] : object.reportedLengths) {
        out << "length." << FormatAttributeName(type) << " = " << length << "\n";
    }
    for (CK_ATTRIBUTE_TYPE type : object.sensitive) out << "sensitive." << FormatAttributeName(type) << " = yes\n";
    for (const auto& [type, bytes] : object.attributes) {
        if ((type == CKA_KEY_TYPE && namedKeyType) || IsKeyPart(type)) continue;  // written by name above
        out << "attribute." << FormatHexNumber(type, 0) << " = " << FormatHex(bytes) << "\n";
    }
}

// The call must not be empty, or EndSection refuses the section when the text is read again.
void FormatFault(const Fault& fault, std::ostringstream& out) {
    out << "\n[fault]\n"
        << "call = " << FormatText(fault.call) << "\n"
        << "skip = " << fault.skip << "\n"
        << "times = " << fault.times << "\n"
        << "rv = " << FormatHexNumber(fault.rv, 8) << "\n";
    if (fault.signal != 0) out << "signal = " << fault.signal << "\n";
    if (fault.alsoDestroys != 0) out << "also_destroys = " << fault.alsoDestroys << "\n";
}

// Deletes a half-written file unless it was moved into place.
class TempFile {
public:
    explicit TempFile(std::string path) : path_(std::move(path)) {}
    ~TempFile() {
        if (!kept_) DeleteFileAt(path_);
    }
    // Not copyable: a copy's destructor would delete the file while the other object still needs
    // it.
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;
    const std::string& Path() const { return path_; }
    void Keep() { kept_ = true; }

private:
    std::string path_;
    bool kept_ = false;
};

// Expects bare newlines: "a\n" becomes "a\r\n", but a '\r' already there would be doubled.
// SaveTokenFile writes in binary mode, so the line ends are the same on each platform.
std::string WithCrLf(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (c == '\n') out += '\r';
        out += c;
    }
    return out;
}

}  // namespace

bool ParseTokenFile(const std::string& text, TokenFile& out, std::string& error) {
    // Starts from the defaults, so nothing of the caller's earlier content remains. On failure out
    // holds the part read before the error and should not be used.
    out = TokenFile{};
    Parser parser(out);
    std::istringstream lines(text);
    std::string line;
    for (int number = 1; std::getline(lines, line); ++number) {
        // getline cuts at '\n' alone; dropping the '\r' lets files with either kind of line end
        // parse alike.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (!parser.Line(line, number)) {
            error = parser.Error();
            return false;
        }
    }
    if (!parser.Finish()) {
        error = parser.Error();
        return false;
    }
    return true;
}

// Builds the text from the TokenFile alone, so comments and key order from a hand-written file are
// gone after a save. Slots, objects and faults keep their order within each list.
std::string FormatTokenFile(const TokenFile& file) {
    std::ostringstream out;
    FormatModule(file, out);
    for (const Slot& slot : file.slots) FormatSlot(slot, out);
    for (const Object& object : file.objects) FormatObject(object, out);
    for (const Fault& fault : file.faults) FormatFault(fault, out);
    return out.str();
}

bool LoadTokenFile(const std::string& path, TokenFile& out, std::string& error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = "cannot read the file";
        return false;
    }
    std::ostringstream text;
    // An empty file gives empty text, which parses as a token with default settings and no slots.
    text << in.rdbuf();
    return ParseTokenFile(text.str(), out, error);
}

bool SaveTokenFile(const std::string& path, const TokenFile& file) {
    // Written beside the target and moved over it, so a reader never sees half a file.
    TempFile temp(path + "." + std::to_string(CurrentProcessId()) + ".tmp");
    {
        std::ofstream out(temp.Path(), std::ios::binary | std::ios::trunc);
        out << WithCrLf(FormatTokenFile(file));
        // Closing before the check brings out errors that appear only when the buffer is flushed.
        // One test then covers a failed open, write or close, and the file is no longer open when
        // it is moved.
        out.close();
        if (!out) return false;
    }
    if (!MoveFileOver(temp.Path(), path)) return false;
    // After the move the temporary name is gone, so the destructor has nothing left to delete. On
    // the earlier returns it removes the leftover.
    temp.Keep();
    return true;
}

std::vector<std::string> ReadCallLog(const std::string& path) {
    std::vector<std::string> lines;
    std::ifstream in(path, std::ios::binary);
    std::string line;
    // A file that cannot be opened fails the first read, which leaves the list empty.
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(line);
    }
    return lines;
}

std::string CallArgument(const std::string& line, const std::string& name) {
    // The space and '=' make the whole name match: "pin" is not found inside "minpin=". The line's
    // first word has no space before it and cannot match.
    const std::size_t start = line.find(" " + name + "=");
    if (start == std::string::npos) return "";
    const std::size_t value = start + name.size() + 2;
    // In "C_Login user=1 rv=0" the name "user" is found at 7, its value starts at 7 + 4 + 2 = 13
    // and the next space is at 14, which gives "1". For the last argument find returns npos, and
    // substr stops at the end of the line.
    return line.substr(value, line.find(' ', value) - value);
}

std::vector<unsigned char> UlongBytes(CK_ULONG value) {
    std::vector<unsigned char> bytes(sizeof value);
    std::memcpy(bytes.data(), &value, sizeof value);
    return bytes;
}

bool IsPrivate(const Object& object) {
    if (object.isPrivate) return *object.isPrivate;
    // An object without a class equals neither constant and so counts as public.
    return object.objectClass == CKO_PRIVATE_KEY || object.objectClass == CKO_SECRET_KEY;
}

}  // namespace testtoken
