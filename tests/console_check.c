/* Runs the converter in a console whose output code page is 850, as a
 * Western European console's is, with names outside ASCII, and checks that
 * the console shows them as they are and keeps its code page: after a
 * conversion and after a failure.
 *   console_check CONVERTER FOLDER
 * Exit status 0 when both hold, 1 when not, 77 when there is no console. */
#include <windows.h>

#include <stdio.h>
#include <string.h>

static HANDLE console;

/* A 1 x 1 8-bit BMP of two colours. */
static const unsigned char one_pixel[] = {
    'B', 'M', 70, 0, 0,   0,   0,   0, 0, 0, 62, 0, 0, 0, /* file header */
    40,  0,   0,  0, 1,   0,   0,   0, 1, 0, 0,  0, 1, 0, 8, 0, 0, 0, 0, 0,
    4,   0,   0,  0, 0,   0,   0,   0, 0, 0, 0,  0, 2, 0, 0, 0, 0, 0, 0, 0, /* info header */
    0,   0,   0,  0, 255, 255, 255, 0,                                      /* colour table */
    1,   0,   0,  0                                                         /* the row */
};

/* The console's text so far, as UTF-8, a line per row; a row filled to the
 * console's width goes on in the next. */
static void screen_text(char* text, size_t room)
{
    CONSOLE_SCREEN_BUFFER_INFO info;
    size_t used = 0;
    text[0] = '\0';
    if (!GetConsoleScreenBufferInfo(console, &info)) return;
    for (SHORT y = 0; y <= info.dwCursorPosition.Y; ++y) {
        WCHAR row[512];
        DWORD got = 0;
        const COORD at = {0, y};
        const DWORD width = info.dwSize.X < 512 ? (DWORD)info.dwSize.X : 512;
        if (!ReadConsoleOutputCharacterW(console, row, width, at, &got)) return;
        const int full = got == width && row[got - 1] != L' ';
        while (got > 0 && row[got - 1] == L' ') --got;
        const int n = WideCharToMultiByte(CP_UTF8, 0, row, (int)got, text + used, (int)(room - used - 2), NULL, NULL);
        used += (size_t)(n > 0 ? n : 0);
        if (!full) text[used++] = '\n';
        text[used] = '\0';
    }
}

/* Runs the converter with `args` in `folder`, its standard handles the
 * console's; its exit code. */
static DWORD run(const wchar_t* converter, const wchar_t* folder, const wchar_t* args)
{
    wchar_t command[512];
    _snwprintf(command, 512, L"bmp2vantoro %ls", args);
    command[511] = L'\0';
    STARTUPINFOW startup;
    memset(&startup, 0, sizeof startup);
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = console;
    startup.hStdError = console;
    PROCESS_INFORMATION process;
    if (!CreateProcessW(converter, command, NULL, NULL, TRUE, 0, NULL, folder, &startup, &process)) return 1000;
    WaitForSingleObject(process.hProcess, INFINITE);
    DWORD code = 1001;
    GetExitCodeProcess(process.hProcess, &code);
    CloseHandle(process.hProcess);
    CloseHandle(process.hThread);
    return code;
}

static int check(int ok, const char* what, const char* screen)
{
    if (!ok) fprintf(stderr, "console_check: %s\nthe console shows:\n%s\n", what, screen);
    return ok ? 0 : 1;
}

int wmain(int argc, wchar_t** argv)
{
    if (argc != 3) {
        fprintf(stderr, "usage: console_check CONVERTER FOLDER\n");
        return 2;
    }
    SECURITY_ATTRIBUTES inherit = {sizeof inherit, NULL, TRUE};
    console = CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                          OPEN_EXISTING, 0, NULL);
    if (console == INVALID_HANDLE_VALUE && AllocConsole()) {
        console = CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                              OPEN_EXISTING, 0, NULL);
    }
    if (console == INVALID_HANDLE_VALUE || !SetConsoleOutputCP(850)) {
        fprintf(stderr, "console_check: no console to run in\n");
        return 77;
    }
    const wchar_t* converter = argv[1];
    const wchar_t* folder = argv[2];
    CreateDirectoryW(folder, NULL);
    wchar_t path[512];
    _snwprintf(path, 512, L"%ls\\caf\u00e9.bmp", folder);
    path[511] = L'\0';
    FILE* image = _wfopen(path, L"wb");
    if (image == NULL || fwrite(one_pixel, 1, sizeof one_pixel, image) != sizeof one_pixel || fclose(image) != 0) {
        fprintf(stderr, "console_check: cannot write the image\n");
        return 1;
    }

    char screen[65536];
    int failed = 0;
    const DWORD converted = run(converter, folder, L"caf\u00e9.bmp -8");
    screen_text(screen, sizeof screen);
    failed |= check(converted == 0, "the conversion failed", screen);
    failed |= check(strstr(screen, "file: caf\xc3\xa9.bmp strlen file: 9 justfile: caf\xc3\xa9 ") != NULL &&
                        strstr(screen, "Outputting c file: caf\xc3\xa9.c") != NULL,
                    "the names are not shown as they are", screen);
    failed |= check(GetConsoleOutputCP() == 850, "the code page is not 850 after a conversion", screen);

    const DWORD refused = run(converter, folder, L"\u00f1and\u00fa.bmp -8");
    screen_text(screen, sizeof screen);
    failed |= check(refused == (DWORD)-1, "a missing input did not fail", screen);
    failed |= check(strstr(screen, "Error opening input file \xc3\xb1"
                                   "and\xc3\xba.bmp") != NULL,
                    "the missing name is not shown as it is", screen);
    failed |= check(GetConsoleOutputCP() == 850, "the code page is not 850 after a failure", screen);
    return failed;
}
