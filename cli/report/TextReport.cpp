/*
 * Tells a person how the run goes, on a stream and in a style that the constructor settles once.
 * Ordinary text is laid out in that style and written to that stream, while errors take their own
 * way to standard error or, failing that, to the terminal. The console remembers the failed
 * writes, and the free functions here read them back, for the record and for the exit status.
 */
#include "cli/report/TextReport.h"

#include <cstdlib>

#include "cli/report/FailedCallText.h"
#include "cli/report/PlanWords.h"

namespace {

// Unlike Say's paragraphs, an error stays on one line and is not fitted to the width.
std::string ErrorLine(const Words& text) { return "velkor-clean: " + text.Shown() + "\n"; }

// An error where it can still be read: standard error, else the terminal.
void Complain(Console& console, const std::string& line) {
    if (console.WriteFailure(Stream::kErr).Empty()) console.Write(Stream::kErr, line);
    // Asked again because the write just above may be the one that failed; the line then goes to
    // the terminal instead of being lost.
    if (!console.WriteFailure(Stream::kErr).Empty()) console.Tell(line);
}

Words CouldNotWrite(Stream stream, const Words& why) {
    return Tr("could not write %s: %s", {stream == Stream::kOut ? Tr("standard output") : Tr("standard error"), why});
}

}  // namespace

Words FailedWriteWords(const Console& console) {
    // When both streams failed, the words are about standard error.
    for (Stream stream : {Stream::kErr, Stream::kOut}) {
        const Words why = console.WriteFailure(stream);
        if (!why.Empty()) return CouldNotWrite(stream, why);
    }
    return Words();
}

int TellFailedWrites(Console& console, int status) {
    bool failed = false;
    // Standard output comes first: telling its failure writes to standard error, and if that write
    // fails, the second round still sees it.
    for (Stream stream : {Stream::kOut, Stream::kErr}) {
        const Words why = console.WriteFailure(stream);
        if (why.Empty()) continue;
        failed = true;
        Complain(console, ErrorLine(CouldNotWrite(stream, why)));
    }
    // Only kExitDone is replaced, so a more specific failure status survives.
    return failed && status == kExitDone ? kExitFailure : status;
}

TextStyle StyleFor(std::size_t terminalWidth, const char* columns, const char* noColour, ColourChoice choice) {
    TextStyle style;
    // A file or a pipe gets the same lines on every machine: grep and diff find them.
    if (terminalWidth > 0) {
        style.width = terminalWidth;
        if (columns != nullptr && *columns != '\0') {
            char* end = nullptr;
            const unsigned long given = std::strtoul(columns, &end, 10);
            // "120" is taken. "80x" is not, as something follows the digits, nor is "0"; "-5"
            // wraps to a huge number and falls to the upper limit. In these cases the terminal's
            // own width stays.
            if (*end == '\0' && given > 0 && given < 10000) style.width = given;
        }
    }
    const bool noColourSet = noColour != nullptr && *noColour != '\0';
    // kAlways wins over NO_COLOR and over a missing terminal; kAuto needs a terminal and NO_COLOR
    // unset or empty.
    style.colour = choice == ColourChoice::kAlways || (choice == ColourChoice::kAuto && terminalWidth > 0 && !noColourSet);
    return style;
}

TextReport::TextReport(Console& console, const Options& options)
    : console_(console), json_(options.json), stream_(options.json ? Stream::kErr : Stream::kOut) {
    style_ = StyleFor(console.TerminalWidth(stream_), std::getenv("COLUMNS"), std::getenv("NO_COLOR"), options.colour);
    // A console that cannot show colour would show its sequences as text.
    if (style_.colour && !console.EnableColour(stream_) && options.colour != ColourChoice::kAlways) {
        // With kAlways the colour stays even where EnableColour fails.
        style_.colour = false;
    }
    style_.verbose = options.verbose;
}

void TextReport::Say(const Words& text) { SayText(FormatParagraph(text, style_)); }

void TextReport::SayText(const std::string& text) { console_.Write(stream_, text); }

bool TextReport::Ask(const Words& question) {
    const std::string text = FormatParagraph(question, style_);
    // The line break that ends the paragraph gives way to a blank, so the cursor waits behind the
    // question. The paragraph must not be empty, or size() - 1 would wrap round.
    return console_.Confirm(text.substr(0, text.size() - 1) + " ");
}

void TextReport::Error(RunRecord& record, const Words& text) {
    Complain(console_, ErrorLine(text));
    // Later errors are still told, but the record keeps the first.
    if (record.error.empty()) record.error = text.English();
}

void TextReport::Plan(const RunRecord& record, const std::vector<PlanSection>& sections) {
    SayText(FormatRuleHeading(record, style_) + FormatPlan(record, sections, style_));
}

void TextReport::GoingOnTheTerminal(const RunRecord& record, const std::vector<PlanSection>& sections) {
    if (console_.ShowsOnTerminal(stream_)) return;
    // style_ was made for a stream that the terminal doesn't show, so its width and colour don't
    // apply here; the other settings are kept.
    TextStyle terminal = style_;
    terminal.colour = false;
    terminal.width = 80;
    const Words heading = json_ ? Tr("The plan went to standard error, which is no terminal. A yes destroys:")
                                : Tr("The plan went to standard output, which is no terminal. A yes destroys:");
    const Words footnote = OtherRuleFootnote(record);
    console_.Tell(FormatParagraph(heading, terminal) + FormatGoing(record, sections, terminal) +
                  (footnote.Empty() ? std::string() : FormatParagraph(footnote, terminal)));
}

// To be called once the object's result is set: a result that is neither destroyed nor held back
// is told as a failed C_DestroyObject, with the object's rv.
void TextReport::Destroyed(RunRecord& record, std::size_t index) {
    const ObjectRecord& object = record.objects[index];
    if (object.result == DestroyResult::kDestroyed) {
        Say(Tr("destroyed %s", {ObjectWords(object)}));
    } else if (object.result == DestroyResult::kHeldBack) {
        // heldBy is an index into record.objects and is read only for this result.
        Error(record, Tr("%s not destroyed: it stays with %s, which it claims and which did not go",
                         {ObjectWords(object), ObjectWords(record.objects[object.heldBy])}));
    } else {
        Error(record, Tr("%s not destroyed: %s", {ObjectWords(object), DescribeFailedCall("C_DestroyObject", object.rv)}));
    }
}
