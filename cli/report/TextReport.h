// The run told to a person as it happens: the plan, the question, each destroy as it is made,
// the end. On stdout, or on stderr when stdout holds the JSON document; errors on stderr. Laid
// out for the terminal that the text shows on: its width (80 columns where it shows on none,
// or COLUMNS where that is set), in colour only there (NO_COLOR, --color).
#pragma once
#include <cstddef>
#include <string>
#include <vector>

#include "cli/args/Options.h"
#include "cli/lang/Words.h"
#include "cli/record/RunRecord.h"
#include "cli/report/PlanGroups.h"
#include "cli/report/PlanText.h"
#include "cli/system/Console.h"

class TextReport {
public:
    TextReport(Console& console, const Options& options);

    bool Json() const { return json_; }
    const TextStyle& Style() const { return style_; }
    Console& Terminal() { return console_; }

    // A paragraph in the user's language, fitted to the width.
    void Say(const Words& text);
    // Text laid out already.
    void SayText(const std::string& text);
    // A yes-or-no question fitted to the width, its last line waiting for the answer on the
    // same line; true for yes.
    bool Ask(const Words& question);
    // "velkor-clean: ..." on stderr; the first error is also the record's, in English.
    void Error(RunRecord& record, const Words& text);

    // The rule, its clock and the token's URI; the summary; the rows.
    void Plan(const RunRecord& record, const std::vector<PlanSection>& sections);
    // Before the question, when the plan went where the terminal does not show it.
    void GoingOnTheTerminal(const RunRecord& record, const std::vector<PlanSection>& sections);
    void Destroyed(RunRecord& record, std::size_t index);

private:
    Console& console_;
    bool json_;
    Stream stream_;
    TextStyle style_;
};

// The first failed write in words, "could not write standard error: ...", for the record;
// empty while every write went.
Words FailedWriteWords(const Console& console);
// Each stream whose write failed, told as "velkor-clean: could not write standard output: ..."
// on standard error while that takes writes, else on the terminal; then the exit status that
// the program ends with: a run that was done fails, one that failed keeps its own status.
int TellFailedWrites(Console& console, int status);

// The width that text written to a stream gets, and whether it is to be in colour: `terminalWidth`
// is 0 where it shows on no terminal; `columns` and `noColour` are the environment's COLUMNS and
// NO_COLOR (null when unset). Colour on a terminal also needs the terminal to show it.
TextStyle StyleFor(std::size_t terminalWidth, const char* columns, const char* noColour, ColourChoice choice);
