// Where the tool's results and messages go.
//
// Results go to standard output: plain text, or under --json exactly one JSON document, also
// when the command fails (then it says why). Messages go to standard error. The library
// prints its own diagnostics with printf; they are dropped, or with --verbose routed to
// standard error, where a diagnostic line the library leaves open is ended before the tool
// writes a line of its own.
#pragma once

#include <cstdio>
#include <nlohmann/json.hpp>
#include <string>

namespace fvx::cli {

// The tool's exit statuses.
enum ExitStatus : int {
    kDone = 0,
    kFailed = 1,         // bad arguments, no right to capture, unreadable file, anything else
    kNoLocalDevice = 2,  // no local powerline device answered
    kRefused = 3,        // a device refused or did not confirm
};

// Called once, before the first library call.
void RouteLibraryDiagnostics();

// Whether the library's diagnostics reach standard error (--verbose); off at start.
void SetLibraryDiagnostics(bool shown);
// Whether --verbose asked for them: the tool's own notes of what it chose go with them.
bool Verbose();

void SetJsonOutput(bool json);
bool JsonOutput();

// The tool's standard output; an open library line on standard error is ended first, so
// that the two never run together on one terminal.
FILE* Results();

// A line on standard error, after "ferrovex: ".
void Say(const std::string& message);

// Reports a failure: the message on standard error and, under --json, a document
// {"error": message, "exitStatus": status, ...extra} on standard output. Returns `status`.
int Fail(ExitStatus status, const std::string& message,
         const nlohmann::json& extra = nlohmann::json::object());

void PrintJson(const nlohmann::json& document);

// The status line of long work on standard error ("ferrovex: adding the device... 8 s"),
// drawn over the previous one; an empty text takes it away. Any other line written to
// standard error or to a terminal takes it away first.
void ShowStatus(const std::string& text);

// Flushes everything and ends an open library line; called before the tool exits.
void FinishOutput();

}  // namespace fvx::cli
