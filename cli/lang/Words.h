// Words for a person, kept as the English marked in the code together with what fills it in,
// so that the same words can be given in the user's language (Catalogue.h) and in English:
// the JSON document gives its texts in English whatever the language, since programs read it.
#pragma once
#include <string>
#include <utility>
#include <vector>

class Words {
public:
    Words() = default;
    // Text that stands as it is in every language: a label, a path, a number, a CKR_ name.
    // Implicit, so that such text fills a marked one as it is.
    Words(std::string verbatim) : verbatim_(std::move(verbatim)) {}

    std::string Shown() const { return Render(false); }  // in the user's language
    std::string English() const { return Render(true); }
    bool Empty() const { return english_ == nullptr && verbatim_.empty() && parts_.empty(); }

    Words& operator+=(const Words& more);

private:
    friend Words Tr(const char* english, std::vector<Words> fill);
    friend Words TrPlural(const char* singular, const char* plural, unsigned long count, std::vector<Words> fill);
    std::string Render(bool english) const;

    const char* english_ = nullptr;  // a marked text; null for verbatim or joined words
    const char* plural_ = nullptr;
    unsigned long count_ = 0;
    std::string verbatim_;
    std::vector<Words> parts_;  // a marked text's fill, or the pieces of joined words
};

// A marked text: English with %s for each of `fill` in order, %% for a percent sign. A
// translation may take the fill in its own order, %1$s for the first and so on.
Words Tr(const char* english, std::vector<Words> fill = {});
// A marked text whose form follows `count`, as gettext's plural forms do.
Words TrPlural(const char* singular, const char* plural, unsigned long count, std::vector<Words> fill = {});

Words operator+(Words first, const Words& second);
