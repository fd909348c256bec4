/*
 * Builds and renders texts that can be shown in two languages. Tr and TrPlural keep the English
 * pattern and its fill unrendered, += joins pieces, and Render walks this tree and hands each
 * pattern to Fill, looking it up in the catalogue first unless English is asked for. Patterns are
 * kept as pointers, not copied, so they must outlive the Words, as string literals do.
 */
#include "cli/lang/Words.h"

#include "cli/lang/Catalogue.h"

namespace {

// `pattern` with its %s, %N$s and %% replaced; a directive whose fill is missing stays as it is.
std::string Fill(const char* pattern, const std::vector<std::string>& fill) {
    std::string text;
    std::size_t next = 0;
    for (const char* c = pattern; *c != '\0'; ++c) {
        if (c[0] != '%') {
            text += c[0];
            continue;
        }
        if (c[1] == '%') {
            text += '%';
            ++c;
            continue;
        }
        std::size_t index = next;
        const char* end = c + 1;
        if (end[0] >= '1' && end[0] <= '9' && end[1] == '$') {
            index = static_cast<std::size_t>(end[0] - '1');
            end += 2;
        }
        if (end[0] != 's' || index >= fill.size()) {
            text += c[0];
            continue;
        }
        // Inserted text is not scanned again, so a '%' in a path stays as it is.
        text += fill[index];
        // Only a directive that takes the next fill in order moves the count: with fills a and b,
        // "%2$s %s" gives "b a".
        if (index == next) ++next;
        c = end;
    }
    return text;
}

}  // namespace

Words& Words::operator+=(const Words& more) {
    // A marked text's parts are its fill, so a piece cannot simply be added to them. The old
    // content becomes the first part of a new joined text; one that is already joined just grows.
    if (english_ != nullptr || !verbatim_.empty()) {
        Words first = std::move(*this);
        *this = Words();
        parts_.push_back(std::move(first));
    }
    parts_.push_back(more);
    return *this;
}

std::string Words::Render(bool english) const {
    if (english_ == nullptr) {
        std::string text = verbatim_;
        for (const Words& part : parts_) text += part.Render(english);
        return text;
    }
    std::vector<std::string> fill;
    for (const Words& part : parts_) fill.push_back(part.Render(english));
    // English takes the singular for a count of 1 only, so 0 gets the plural.
    const char* pattern = plural_ == nullptr ? (english ? english_ : Translate(english_))
                          : english          ? (count_ == 1 ? english_ : plural_)
                                             : TranslatePlural(english_, plural_, count_);
    return Fill(pattern, fill);
}

Words Tr(const char* english, std::vector<Words> fill) {
    Words words;
    words.english_ = english;
    words.parts_ = std::move(fill);
    return words;
}

Words TrPlural(const char* singular, const char* plural, unsigned long count, std::vector<Words> fill) {
    // The count only chooses the form; to appear in the text it must also be in `fill`.
    Words words = Tr(singular, std::move(fill));
    words.plural_ = plural;
    words.count_ = count;
    return words;
}

Words operator+(Words first, const Words& second) {
    first += second;
    return first;
}
