// The command lines of zymview, zympage, zymconvert and zymexport (CLI11):
// one set-up and one report of a usage error, so that every program says
// what was wrong in one line, then its usage in one, then where the help
// is, and ends with status 2.
#ifndef TOOLCLI_H
#define TOOLCLI_H

#include <cstdio>
#include <string>

#include <CLI/CLI.hpp>

#define TOOL_STATUS_USAGE 2

// Options as the tools take them: no /x option forms (CLI11's default on
// Windows), so that a path that starts with / is a path there too; and
// --version printing "PROGRAM VERSION".
inline void toolSetUp(CLI::App &app, const char *version)
{
    app.allow_windows_style_options(false);
    app.set_version_flag("--version", app.get_name() + " " + version);
}

// A usage error on standard error: "PROGRAM: WHAT", the usage line, and
// "Try 'PROGRAM --help' for more information.". Returns the usage status.
inline int toolUsageError(const std::string &program, const std::string &usage, const std::string &what)
{
    fprintf(stderr, "%s: %s\n%s\nTry '%s --help' for more information.\n", program.c_str(), what.c_str(),
            usage.c_str(), program.c_str());
    return TOOL_STATUS_USAGE;
}

// Parses the command line. Returns -1 to go on; otherwise the status to end
// the run with: 0 after --help or --version (on standard output), or the
// usage status after toolUsageError.
inline int toolParse(CLI::App &app, int argc, char **argv, const std::string &usage)
{
    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp &e) {
        return app.exit(e);
    } catch (const CLI::CallForAllHelp &e) {
        return app.exit(e);
    } catch (const CLI::CallForVersion &e) {
        return app.exit(e);
    } catch (const CLI::ParseError &e) {
        return toolUsageError(app.get_name(), usage, e.what());
    }
    return -1;
}

#endif // TOOLCLI_H
