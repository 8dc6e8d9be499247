// SPDX-License-Identifier: MIT
// d88merge -o OUTPUT DUMP...: writes one D88 image from one dump of a
// floppy, or from several dumps of the same disks, sector by sector, and
// says what is still bad.
#include <csignal>
#include <cstring>

#include "console_text.h"
#include "d88_image.h"
#include "dump_set.h"
#include "merge_run.h"
#include "message_texts.h"
#include "messages.h"
#include "utf8_arguments.h"

namespace {

// Exit statuses: all good; written, not all good; nothing written.
constexpr int kAllGood = 0;
constexpr int kNotAllGood = 1;
constexpr int kNothingWritten = 2;

// A reader a dump, and the merge's tables and buffers, in static storage:
// each is large, and touches only the pages its dump needs.
D88Image readers[kMaxDumps];
DumpSet dumps(readers);
MergeRun run(dumps);

#ifdef _WIN32
#define D88MERGE_REFERENCE "d88merge-manual.txt"
#else
#define D88MERGE_REFERENCE "man d88merge"
#endif

constexpr HelpText kHelp = {"-o output.d88 dump...",
                            "Writes one D88 image from a dump of a floppy disk (D88, raw 2D, HFE, HxC MFM,\n"
                            "SCP, or KryoFlux stream files by their folder), keeping each sector's status,\n"
                            "or from up to 8 dumps of the same disks: each sector from a dump that read it\n"
                            "good, the one most of them agree on.\n"
                            "Says which sectors are still bad and which tracks to read again. The dumps\n"
                            "are never written to.\n"
                            "  -o FILE    the image to write (replaced at the end, never half written)\n"
                            "  --help     show this text\n"
                            "  --version  show the version\n"
                            "Exit status:\n"
                            "  0  The image was written, every sector of it is good and no good copies\n"
                            "     differ.\n"
                            "  1  The image was written, but a sector is still bad, in conflict or\n"
                            "     missing, or the report was not written in full.\n"
                            "  2  Nothing was written: a wrong command line, a dump that cannot be read or\n"
                            "     merged, or an output that cannot be written.\n"
                            "The report line by line, the messages and exit statuses: " D88MERGE_REFERENCE
                            ".\n"};

struct CommandLine {
    const char* output = nullptr;
    char** dumps = nullptr;
    int dumpCount = 0;
};

// "-o FILE" or "-oFILE" once, anywhere before "--"; every other argument a
// dump. False for anything else.
bool parse(int argc, char* argv[], CommandLine& line)
{
    line.dumps = argv + 1;
    bool options = true;
    for (int i = 1; i < argc; ++i) {
        const char* argument = argv[i];
        if (options && std::strcmp(argument, "--") == 0) {
            options = false;
        } else if (options && std::strncmp(argument, "-o", 2) == 0 && line.output == nullptr) {
            line.output = argument[2] != '\0' ? argument + 2 : (i + 1 < argc ? argv[++i] : nullptr);
            if (line.output == nullptr) {
                return false;
            }
        } else if (options && argument[0] == '-' && argument[1] != '\0') {
            return false;
        } else {
            line.dumps[line.dumpCount++] = argv[i];  // gathered in place: argv outlives the run
        }
    }
    return line.output != nullptr && line.dumpCount > 0;
}

int merge(const CommandLine& line)
{
    if (!dumps.open(line.dumps, line.dumpCount)) {
        return kNothingWritten;
    }
    if (!run.survey() || !run.write(line.output)) {
        return kNothingWritten;
    }
    const bool reported = run.report();
    return (reported && run.allGood()) ? kAllGood : kNotAllGood;
}

int programMain(int argc, char* argv[])
{
    setProgramName("d88merge");
    chooseTerminalText();
    if (answerOption(argc, argv, kHelp)) {
        return finishOutput() ? kAllGood : kNotAllGood;
    }
    CommandLine line;
    if (!parse(argc, argv, line)) {
        printUsage(argc, argv, kHelp.arguments);
        return kNothingWritten;
    }
    if (line.dumpCount > kMaxDumps) {
        diagnose(message::kAtMostDumps, static_cast<int>(kMaxDumps));
        return kNothingWritten;
    }
#ifdef SIGPIPE
    (void)std::signal(SIGPIPE, SIG_IGN);  // a closed pipe is a write error reported, not a silent end
#endif
#ifdef SIGXFSZ
    (void)std::signal(SIGXFSZ, SIG_IGN);  // a size limit is a write error that keeps the old output
#endif
    const int status = merge(line);
    const bool delivered = finishOutput();
    return (delivered || status == kNothingWritten) ? status : kNotAllGood;
}

}  // namespace

D88CUT_MAIN(programMain)
