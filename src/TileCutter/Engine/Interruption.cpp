/*
 * Carries out the signal guard. The constructor notes the missing parts of the output folder,
 * blocks the handled signals, opens a signal descriptor and a wake pipe, and starts a thread in
 * Wait. That thread polls both. A byte on the pipe, written by the destructor, ends it quietly. A
 * signal sets the flag StopRequested reads, removes hidden files and created folders, writes the
 * notice and ends the process by that same signal. The destructor wakes and joins the thread,
 * closes the handles and unblocks the signals.
 */
#include "TileCutter/Engine/Interruption.h"

#include "TileCutter/Files/CutFolder.h"

#include "Platform/FileHandles.h"
#include "Platform/FileReplace.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <utility>

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sys/signalfd.h>
#include <unistd.h>

namespace TileCutter {

namespace {

// Relaxed order is enough: the flag is only polled, and no other data is passed along with it.
std::atomic<bool> gStopRequested{false};

constexpr int HandledSignals[] = {SIGINT, SIGTERM, SIGHUP};

// The signals handled: those not ignored by whoever started the process.
sigset_t SignalsToHandle()
{
    sigset_t set;
    sigemptyset(&set);
    for (const int signal : HandledSignals) {
        struct sigaction action {};
        // A signal ignored when the guard is made is neither blocked nor read, so it stays
        // ignored.
        if (::sigaction(signal, nullptr, &action) == 0 && action.sa_handler != SIG_IGN)
            sigaddset(&set, signal);
    }
    return set;
}

void WriteAll(int handle, std::string_view text)
{
    Platform::WriteFully(handle, text.data(), text.size());
}

} // namespace

bool StopRequested()
{
    return gStopRequested.load(std::memory_order_relaxed);
}

TInterruptionGuard::TInterruptionGuard(const std::filesystem::path& outputFolder, std::string notice)
    : fNotice(std::move(notice))
{
    std::error_code error;
    // symlink_status makes a dangling link count as existing. With only "out" present, "out/a/b"
    // notes "out/a/b" then "out/a", deepest first.
    for (std::filesystem::path at = outputFolder;
         !at.empty() && !std::filesystem::exists(std::filesystem::symlink_status(at, error)); at = at.parent_path()) {
        fCreatedFolders.push_back(at.string());
        if (at == at.parent_path())
            break;
    }
    // Stale hidden files are looked for only when the output folder already exists.
    if (fCreatedFolders.empty())
        Platform::SweepStaleTemporaries(outputFolder);
    // Clears the folders noted so far in the process, so an interruption removes only those noted
    // from now on.
    ForgetNotedFolders();

    const sigset_t set = SignalsToHandle();
    // If blocking fails, no thread starts and the signals act as usual; fMaskChanged stays false,
    // so the destructor unblocks nothing.
    if (::pthread_sigmask(SIG_BLOCK, &set, nullptr) != 0)
        return;
    fMaskChanged = true;
    fSignals = ::signalfd(-1, &set, SFD_CLOEXEC);
    if (fSignals < 0 || ::pipe2(fWake, O_CLOEXEC) != 0)
        return;
    fThread = std::thread([this] { Wait(); });
}

TInterruptionGuard::~TInterruptionGuard()
{
    if (fThread.joinable()) {
        // The byte makes poll report the pipe, and Wait returns without touching any file.
        WriteAll(fWake[1], "x");
        fThread.join();
    }
    ForgetNotedFolders();
    for (const int handle : {fSignals, fWake[0], fWake[1]})
        if (handle >= 0)
            ::close(handle);
    if (fMaskChanged) {
        const sigset_t set = SignalsToHandle();
        ::pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
    }
}

void TInterruptionGuard::Wait()
{
    signalfd_siginfo received {};
    for (;;) {
        pollfd waited[2] = {{fSignals, POLLIN, 0}, {fWake[0], POLLIN, 0}};
        // A poll interrupted by a signal is retried; any other failure ends the wait and handles
        // nothing.
        if (::poll(waited, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        // The wake pipe is checked first, so a guard being destroyed never starts the cleanup.
        if (waited[1].revents != 0)
            return;
        if (::read(fSignals, &received, sizeof received) == ssize_t(sizeof received))
            break;
    }
    const int signal = int(received.ssi_signo);
    gStopRequested = true;
    Platform::RemoveAllHiddenFilesForExit();
    // The folders the cut made inside the output folder (a pyramid's levels), then those of
    // the output folder itself.
    RemoveNotedFoldersForExit();
    // Deepest first; once one cannot be removed, its parents cannot be empty either, so the loop
    // stops.
    for (const auto& folder : fCreatedFolders)
        if (::rmdir(folder.c_str()) != 0)   // a folder someone filled (or published tiles) stays
            break;
    // On a terminal the progress line ("12/80") is still open.
    WriteAll(STDERR_FILENO, (::isatty(STDERR_FILENO) == 1 ? "\n" : "") + fNotice);

    // Ends the process by the signal received, with its default action.
    struct sigaction action {};
    // Restoring the default action, unblocking only this signal and raising it ends the process by
    // that signal. _exit gives the shell's code if raise returns, e.g. SIGINT (2) gives 130.
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    ::sigaction(signal, &action, nullptr);
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, signal);
    ::pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
    ::raise(signal);
    ::_exit(128 + signal);
}

} // namespace TileCutter
