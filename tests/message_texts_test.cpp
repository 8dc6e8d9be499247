// SPDX-License-Identifier: MIT
// README.txt of the Windows zip against the programs' table of messages:
// every message the programs print is shown there, with its varying parts
// as words in capitals, and every message line there is one they print.
#include <gtest/gtest.h>

#include <cctype>
#include <cstddef>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "d88_builder.h"
#include "message_texts.h"

namespace {

std::vector<std::string> readmeLines()
{
    const d88test::Bytes bytes = d88test::readFile(D88CUT_WINDOWS_README);
    const std::string text(bytes.begin(), bytes.end());
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        end = end == std::string::npos ? text.size() : end;
        std::string line = text.substr(start, end - start);
        line.erase(0, line.find_first_not_of(' '));
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        lines.push_back(line);
        start = end + 1;
    }
    return lines;
}

// Whether `line` from `at` on is `format` from `spec` on, each conversion
// shown as a word in capitals (and digits) such as IMAGE or N.
bool matchesFrom(const std::string& line, std::size_t at, const char* spec)
{
    if (*spec == '\0') {
        return at == line.size();
    }
    if (*spec != '%') {
        return at < line.size() && line[at] == *spec && matchesFrom(line, at + 1, spec + 1);
    }
    const char* letter = spec + 1 + std::strspn(spec + 1, "0123456789");
    if (at >= line.size() || std::isupper(static_cast<unsigned char>(line[at])) == 0) {
        return false;
    }
    for (std::size_t end = at + 1;; ++end) {
        if (matchesFrom(line, end, letter + 1)) {
            return true;
        }
        const bool word = end < line.size() && (std::isupper(static_cast<unsigned char>(line[end])) != 0 ||
                                                std::isdigit(static_cast<unsigned char>(line[end])) != 0);
        if (!word) {
            return false;
        }
    }
}

// A message as README.txt shows it, "PROGRAM: " first where it has one.
bool isShownAs(const std::string& line, const message::Text& entry)
{
    std::string prefix;
    if (entry.prefixed) {
        prefix = std::string(entry.program != nullptr ? entry.program : "PROGRAM") + ": ";
    }
    return line.rfind(prefix, 0) == 0 && matchesFrom(line, prefix.size(), entry.format);
}

bool looksLikeAMessage(const std::string& line)
{
    for (const char* start : {"d88cut: ", "d88ls: ", "d88merge: ", "PROGRAM: ", "Usage: "}) {
        if (line.rfind(start, 0) == 0) {
            return true;
        }
    }
    return false;
}

}  // namespace

TEST(WindowsReadme, ShowsEveryMessageOfTheTable)
{
    const auto lines = readmeLines();
    ASSERT_GT(lines.size(), 50U) << D88CUT_WINDOWS_README;
    for (const auto& entry : message::kAll) {
        bool shown = false;
        for (const auto& line : lines) {
            shown = shown || isShownAs(line, entry);
        }
        EXPECT_TRUE(shown) << "README.txt lacks: " << (entry.program != nullptr ? entry.program : "PROGRAM")
                           << ": " << entry.format;
    }
}

TEST(WindowsReadme, ShowsNoMessageThatIsNotInTheTable)
{
    int messages = 0;
    for (const auto& line : readmeLines()) {
        if (!looksLikeAMessage(line)) {
            continue;
        }
        ++messages;
        bool known = false;
        for (const auto& entry : message::kAll) {
            known = known || isShownAs(line, entry);
        }
        EXPECT_TRUE(known) << "README.txt shows a message the programs do not print: " << line;
    }
    EXPECT_GE(messages, static_cast<int>(std::size(message::kAll)));
}

// The two Japanese lines, in UTF-8 as Notepad reads them.
TEST(WindowsReadme, ShowsTheJapaneseLines)
{
    const auto lines = readmeLines();
    for (const char* text : {"Disk\xE3\x80\x8C\xE4\xB8\x8A\xE3\x80\x8D "
                             "\xE3\x82\x92\xE8\xAA\x8D\xE8\xAD\x98\xE3\x81\x97\xE3\x81\xBE\xE3"
                             "\x81\x97\xE3\x81\x9F.",
                             "\xE3\x83\x95\xE3\x82\xA1\xE3\x82\xA4\xE3\x83\xAB\xE3\x82\x92\xE3\x82\xAA\xE3"
                             "\x83\xBC\xE3\x83\x97\xE3\x83"
                             "\xB3\xE3\x81\xA7\xE3\x81\x8D\xE3\x81\xBE\xE3\x81\x9B\xE3\x82\x93."}) {
        bool shown = false;
        for (const auto& line : lines) {
            shown = shown || line == text;
        }
        EXPECT_TRUE(shown) << "README.txt lacks a Japanese line";
    }
}
