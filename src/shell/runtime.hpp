// The pools that run command bodies and background work, and the threads of the process.
//
// Threads, what runs on each, and who may block it:
// - UI thread (the GTK main loop): every window and web-view request, the sync commands, events
//   and channel messages to the pages, the overlay's timers and hit-test poll. Never blocks for
//   long (a hot-key command waits at most 250 ms for the input thread to apply its grabs); other
//   threads reach it only by posting (ShellHandle::run_on_ui_loop).
// - Shared runtime, 4 workers: the async commands and short background steps. A task must not
//   block: anything that waits belongs on the blocking pool or on a lane.
// - Blocking pool, 16 threads: the blocking commands (the microphone list, the edit watch, the
//   media pause step), the update checks and the crash reports. A task may block its own thread.
// - Lanes (common::SerialWorker), one thread each: the paste lane runs the paste commands and the
//   clipboard restore (each clipboard request waits on the clipboard's thread, within its
//   time-outs), the recorder lane runs recorder_start and recorder_stop, in call order. A job may
//   block its own lane, never wait for a later job of it.
// - Network thread (shell/net/network_thread.hpp): every WebSocket connection's I/O and every
//   HTTP transfer (one libcurl multi handle), and the pages' links that carry WebSocket messages
//   to and from them, on its own io_context. Never blocks: host-name lookups run on the resolver
//   threads Boost.Asio and libcurl start for them.
// - Recorder thread (one at a time, a stale one may linger while it finishes a hung open) and a
//   probe thread per microphone check; the sound thread; the PulseAudio main-loop thread of each
//   stream; the hot key's X11 input thread; the X11 clipboard's thread; the hourly update thread;
//   the manifest thread (start-up only). Each blocks only on what it owns.
#pragma once

#include <functional>

namespace shell {

// Runs `task` on a worker of the shared runtime. Tasks are detached: nobody waits for them. Tasks
// must not throw; an escaping exception ends the process, as a crossing of a thread boundary would.
void spawn_async_task(std::function<void()> task);

// Runs `task` on the pool meant for calls that block for long (device lists, watches, sleeps).
void spawn_blocking_task(std::function<void()> task);

}  // namespace shell
