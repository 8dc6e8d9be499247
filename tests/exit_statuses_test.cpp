// SPDX-License-Identifier: MIT
// Each exit status of each program is stated once, in the same words, in
// every place a user reads it: README.md's table, README.txt of the
// Windows zip, the manual page's EXIT STATUS list and --help.
#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <string>

#include "d88_builder.h"
#include "run_program.h"
#include "temp_dir.h"

namespace {

namespace fs = std::filesystem;

// One row of the table that the four tests share. The text is compared character for character, so
// a change of wording here has to be made in each document and in the help as well.
struct Statement {
    const char* program;
    int status;
    const char* text;
};

// Each text is one line with single spaces, the form that spaced() gives the documents: a double
// space or a line end in it would never match. Adjacent literals join without a gap, so a piece
// that ends mid-sentence keeps its trailing space.
constexpr Statement kStatements[] = {
    {"d88cut", 0,
     "Every piece of every disk A was read in full and written, or the image holds no disk A and nothing was "
     "written; a sector named as suspect does not change it."},
    {"d88cut", 1,
     "Anything else: a piece not read in full or not written, an image that cannot be opened or read, or a "
     "wrong "
     "command line."},
    {"d88ls", 0, "Every image was listed."},
    {"d88ls", 1,
     "Anything else: an image that cannot be opened or read, a listing not written in full, or a wrong "
     "command "
     "line."},
    {"d88merge", 0, "The image was written, every sector of it is good and no good copies differ."},
    {"d88merge", 1,
     "The image was written, but a sector is still bad, in conflict or missing, or the report was not "
     "written in "
     "full."},
    {"d88merge", 2,
     "Nothing was written: a wrong command line, a dump that cannot be read or merged, or an output that "
     "cannot "
     "be written."},
};

// Runs of white space (line ends, CRs, the indent of a wrapped line) as
// one space, so that a statement wrapped anywhere is still found.
std::string spaced(const std::string& text)
{
    std::string out;
    for (const char c : text) {
        // The cast matters for bytes above 0x7F, as in UTF-8 text: where char is signed they would
        // reach isspace as negative values, which is undefined.
        if (std::isspace(static_cast<unsigned char>(c)) != 0) {
            // White space at the very start is dropped, but a run at the end leaves one space: "\n
            // a\r\n  b\n" becomes "a b ".
            if (!out.empty() && out.back() != ' ') {
                out += ' ';
            }
        } else {
            out += c;
        }
    }
    return out;
}

std::string fileText(const fs::path& path)
{
    const d88test::Bytes bytes = d88test::readFile(path);
    return {bytes.begin(), bytes.end()};
}

fs::path programPath(const std::string& program)
{
    if (program == "d88cut") {
        return d88test::buildTreePath(D88CUT_PROGRAM, D88CUT_PROGRAM_FROM_TESTS);
    }
    if (program == "d88ls") {
        return d88test::buildTreePath(D88LS_PROGRAM, D88LS_PROGRAM_FROM_TESTS);
    }
    // Any name other than the two above ends up here, so a new program in the table needs its own
    // branch.
    return d88test::buildTreePath(D88MERGE_PROGRAM, D88MERGE_PROGRAM_FROM_TESTS);
}

std::string label(const Statement& statement)
{
    return std::string(statement.program) + " status " + std::to_string(statement.status);
}

TEST(ExitStatuses, ReadmeTableStatesEachAsTheOthersDo)
{
    const std::string readme = fileText(fs::path(D88CUT_SOURCE_DIR) / "README.md");
    for (const Statement& statement : kStatements) {
        // Looked for in the text as it stands, not through spaced(), so the row has to be on one
        // line with these exact spaces: "| `d88ls` | 0 | Every image was listed. |".
        const std::string row = "| `" + std::string(statement.program) + "` | " +
                                std::to_string(statement.status) + " | " + statement.text + " |";
        EXPECT_NE(readme.find(row), std::string::npos) << label(statement);
    }
}

// An item of the EXIT STATUS list is the text lines from ".It N" to the
// next request.
TEST(ExitStatuses, ManualPagesStateEachAsTheOthersDo)
{
    for (const Statement& statement : kStatements) {
        const std::string page =
            fileText(fs::path(D88CUT_SOURCE_DIR) / "man" / (std::string(statement.program) + ".1"));
        const std::size_t section = page.find("\n.Sh EXIT STATUS\n");
        ASSERT_NE(section, std::string::npos) << statement.program;
        const std::string tag = "\n.It " + std::to_string(statement.status) + "\n";
        const std::size_t item = page.find(tag, section);
        // The item must come before the next section. The search starts one past this heading so
        // as not to find it again. A missing item is npos, which is less than nothing, and the
        // assertion then ends the test before npos is used as an offset.
        ASSERT_LT(item, page.find("\n.Sh ", section + 1)) << label(statement);
        const std::size_t start = item + tag.size();
        // Ending before the newline leaves no trailing space after spaced(), which the equality
        // needs.
        const std::size_t end = page.find("\n.", start);
        EXPECT_EQ(spaced(page.substr(start, end - start)), statement.text) << label(statement);
    }
}

TEST(ExitStatuses, WindowsReadmeStatesEachUnderItsProgram)
{
    const std::string readme = spaced(fileText(D88CUT_WINDOWS_README));
    for (const Statement& statement : kStatements) {
        const std::string heading = " " + std::string(statement.program) + ".exe exits with";
        const std::size_t start = readme.find(heading);
        ASSERT_NE(start, std::string::npos) << statement.program;
        // The space before the number keeps status 1 from matching the end of a longer number such
        // as 11.
        const std::string item = " " + std::to_string(statement.status) + " " + statement.text;
        const std::size_t at = readme.find(item, start);
        // Searching past this heading finds the next program's. After the last one the bound is
        // npos, which any item found is below.
        EXPECT_LT(at, readme.find(".exe exits with", start + heading.size())) << label(statement);
    }
}

TEST(ExitStatuses, HelpStatesEachAsTheOthersDo)
{
    const d88test::TempDir dir;
    // As std::string, the name is compared with statement.program by its characters; two const
    // char* would compare addresses.
    for (const std::string program : {"d88cut", "d88ls", "d88merge"}) {
        const auto result =
            d88test::runProgram(programPath(program), {program, "--help"}, dir.path(), dir.path());
        ASSERT_EQ(result.status, 0) << program;
        const std::string help = spaced(result.out);
        for (const Statement& statement : kStatements) {
            const std::string item = " " + std::to_string(statement.status) + " " + statement.text;
            // Checks both ways: a program's help holds its own statements and none of the others'.
            // This needs each pair of status and text to belong to one program alone.
            EXPECT_EQ(help.find(item) != std::string::npos, program == statement.program) << label(statement);
        }
    }
}

}  // namespace
