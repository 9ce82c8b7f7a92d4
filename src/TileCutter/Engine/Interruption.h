// Stopping a cut from the command line on SIGINT, SIGTERM and SIGHUP without leaving anything
// behind.
//
// The three signals are blocked in every thread (the guard blocks them in the thread that makes
// it, and threads started later inherit that), and one thread of the guard's own waits for them
// on a signal descriptor. Nothing runs in a signal handler, so the cleanup may take locks and
// allocate. On a signal that thread sets the stop flag, removes every hidden file the process
// made and has not published (new ones are refused from then on; unnamed files vanish with the
// process by themselves), removes the folders the cut created when they are empty, inside the
// output folder (a pyramid's levels) and of it (published tiles stay, as after any error), says "Découpe interrompue." on standard error, and ends the
// process by the same signal, with the default action: the shell reports 130 (SIGINT), 143
// (SIGTERM) or 129 (SIGHUP), and a script that ran the cut stops as it does on Ctrl-C. A signal
// that was ignored when the guard was made (nohup) stays ignored.
#pragma once

#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace TileCutter {

class TInterruptionGuard {
public:
    // Make it before starting any thread. Notes which parts of outputFolder do not exist yet
    // and removes the hidden files that cuts of processes no longer running left in it. notice:
    // the lines standard error receives on an interruption (Messages::Interrupted, worded as the
    // program words its lines).
    TInterruptionGuard(const std::filesystem::path& outputFolder, std::string notice);
    // Stops waiting and unblocks the signals (one that came meanwhile then acts as usual).
    ~TInterruptionGuard();
    TInterruptionGuard(const TInterruptionGuard&) = delete;
    TInterruptionGuard& operator=(const TInterruptionGuard&) = delete;

private:
    void Wait();

    std::vector<std::string> fCreatedFolders;   // deepest first
    std::string fNotice;
    int fSignals = -1;                          // the signal descriptor
    int fWake[2] = {-1, -1};                    // written by the destructor to end the wait
    bool fMaskChanged = false;
    std::thread fThread;
};

// Whether an interruption has started: a cut may poll it to stop early (the guard's thread
// ends the process in any case).
bool StopRequested();

} // namespace TileCutter
