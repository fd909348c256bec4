// Prints how long the tool takes from its start to a visible main window, beside
// minimal_dialog.exe, a dialog program that only initialises the common controls before
// showing a window like the tool's: the ratio of the two is what the tool's own start-up
// adds. Starts alternate between the two programs, and so does which one of a pair goes
// first, so that a slow spell of the machine weighs on both alike.
//
// startup_benchmark [PAIRS]   (at least 21, the default)
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "ToolProcess.h"
#include "WindowDriver.h"

namespace {

constexpr int kMinimumPairs = 21;
constexpr int kWarmUpStartsEach = 2;

struct Program {
    const char* name;
    std::string exePath;
    std::vector<double> milliseconds;
};

double Seconds(const LARGE_INTEGER& from, const LARGE_INTEGER& to) {
    static const LONGLONG frequency = [] {
        LARGE_INTEGER value;
        QueryPerformanceFrequency(&value);
        return value.QuadPart;
    }();
    return static_cast<double>(to.QuadPart - from.QuadPart) / static_cast<double>(frequency);
}

// Starts `program` in the build tree's folder, times it from just before the process is
// created until it has a visible top-level window, checks that this is the main window and
// closes it. False, with the reason on stderr, when any of that fails.
bool TimeOneStart(const Program& program, double& milliseconds) {
    driver::ToolProcess process;
    LARGE_INTEGER start;
    QueryPerformanceCounter(&start);
    if (!process.Start(driver::BuildTreeFolder(), {}, program.exePath)) {
        std::fprintf(stderr, "%s: cannot start %s (error %lu)\n", program.name, program.exePath.c_str(),
                     GetLastError());
        return false;
    }
    HWND window = nullptr;
    LARGE_INTEGER now;
    for (;;) {
        const std::vector<HWND> visible = driver::VisibleWindowsOf(process.ProcessId());
        QueryPerformanceCounter(&now);
        if (!visible.empty()) {
            window = visible.front();
            break;
        }
        if (!process.IsRunning()) {
            std::fprintf(stderr, "%s: ended before showing a window\n", program.name);
            return false;
        }
        if (Seconds(start, now) * 1000 > driver::kDefaultTimeoutMs) {
            std::fprintf(stderr, "%s: no visible window after %lu ms\n", program.name, driver::kDefaultTimeoutMs);
            return false;
        }
        Sleep(1);
    }
    milliseconds = Seconds(start, now) * 1000;

    // Both programs show the tool's caption; anything else (a message box) was not the
    // window this measures. On every failure the process object kills the process.
    if (driver::GetText(window) != driver::kMainWindowCaption) {
        std::fprintf(stderr, "%s: the first visible window was not the main window\n", program.name);
        return false;
    }
    driver::PressCloseBox(window);
    if (!process.WaitForExit()) {
        std::fprintf(stderr, "%s: did not end after its close box was pressed\n", program.name);
        return false;
    }
    return true;
}

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t middle = values.size() / 2;
    return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

}  // namespace

int main(int argc, char** argv) {
    int pairs = kMinimumPairs;
    if (argc > 2 || (argc == 2 && (pairs = std::atoi(argv[1])) < kMinimumPairs)) {
        std::fprintf(stderr, "usage: startup_benchmark [PAIRS]   (PAIRS at least %d, the default)\n", kMinimumPairs);
        return 2;
    }
    const std::string tests = driver::BuildTreeFolder() + "\\tests";
    Program minimal = {"minimal dialog", tests + "\\minimal_dialog.exe", {}};
    Program tool = {"Velkor", driver::ToolProcess::DefaultExePath(), {}};

    // The first starts after the wineserver's own start load DLLs from disk; not counted.
    double ignored = 0;
    for (int start = 0; start < kWarmUpStartsEach; ++start) {
        if (!TimeOneStart(minimal, ignored) || !TimeOneStart(tool, ignored)) return 1;
    }
    std::vector<double> pairRatios;
    for (int pair = 0; pair < pairs; ++pair) {
        Program* order[2] = {&minimal, &tool};
        if (pair % 2) std::swap(order[0], order[1]);
        for (Program* program : order) {
            double milliseconds = 0;
            if (!TimeOneStart(*program, milliseconds)) return 1;
            program->milliseconds.push_back(milliseconds);
        }
        pairRatios.push_back(tool.milliseconds.back() / minimal.milliseconds.back());
    }

    const double minimalMedian = Median(minimal.milliseconds);
    const double toolMedian = Median(tool.milliseconds);
    std::printf("start-up to visible main window, median of %d pairs: minimal dialog %.1f ms, Velkor %.1f ms, ratio %.2f\n",
                pairs, minimalMedian, toolMedian, toolMedian / minimalMedian);
    for (const Program* program : {&minimal, &tool}) {
        const auto [least, most] = std::minmax_element(program->milliseconds.begin(), program->milliseconds.end());
        std::printf("    %-15s median %7.1f ms, min %7.1f ms, max %7.1f ms\n", program->name,
                    Median(program->milliseconds), *least, *most);
    }
    std::printf("    median of the pairs' own ratios %.2f\n", Median(pairRatios));
    return 0;
}
