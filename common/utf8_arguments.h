// SPDX-License-Identifier: MIT
// The command line in UTF-8 on every platform. Windows gives a program its
// arguments as UTF-16 (wmain); they are turned into UTF-8 here, so that no
// name ever passes through the ANSI code page, and the program's own main
// takes them as every other platform gives them.
#ifndef D88CUT_COMMON_UTF8_ARGUMENTS_H
#define D88CUT_COMMON_UTF8_ARGUMENTS_H

using ProgramMain = int (*)(int argc, char* argv[]);

#ifdef _WIN32
int runWithUtf8Arguments(int argc, wchar_t* argv[], ProgramMain programMain);

#define D88CUT_MAIN(programMain)                                                                             \
    int wmain(int argc, wchar_t* argv[])                                                                     \
    {                                                                                                        \
        return runWithUtf8Arguments(argc, argv, programMain);                                                \
    }
#else
#define D88CUT_MAIN(programMain)                                                                             \
    int main(int argc, char* argv[])                                                                         \
    {                                                                                                        \
        return programMain(argc, argv);                                                                      \
    }
#endif

#endif
