#pragma once
// The support of the tests that drive the real program, or a probe program, on a private X server
// (the static library murvale_x11_test_support; a test target links it and includes what it uses):
//
//   x11_session.h  X11Session: Xvfb (and a session bus) of the test's own; env(runtime, extra) is
//                  what a program there runs with. private_folder(), built_program(name), and
//                  run_probe(): a probe program run to its end, its exit code and output.
//   program.h      RunningProgram::start({data, runtime, args, env, log, cwd}): the murvale of the
//                  program folder; wait_until_up(), post(code), quit() (the tray's quit, then its
//                  end awaited), stop() (SIGTERM, then its end awaited), signal(sig), wait(ms).
//                  The destructor ends a program still running (SIGTERM).
//   first_run.h    mark_welcome_seen(data_dir): a fresh data folder that opens no first-run welcome
//                  (program.h includes it).
//   xdotool.h      Xdotool(session, scratch): run(args), output(args), visible_count(title),
//                  wait_for_windows(title, count, ms),
//                  focus(title), keys_to(title, keys), key(), type(), click_at(title, x, y),
//                  click_middle(title, entry); act_until(act, done): act again, seconds apart,
//                  until a window shows the result.
//   xdotool_pipe.h XdotoolPipe: one xdotool reading command lines from a pipe, start(display),
//                  send(commands), for keys that must follow a hotkey at once; read_lines(report)
//                  and wait_for_report(report, done): a probe's report file awaited.
//   item_tree.h    ItemTreeDump(file): the entries a window dumps (entry, entries, shown, focused,
//                  label, value).
//   database.h     query_database(data_dir, sql, out): what sqlite3 -readonly prints;
//                  query_database_file(db, sql, out) on any SQLite file (a backup).
//   dialog_helper_stub.h  write_stub_dialog_helper(): a stand-in for the system file picker.
//   x11_main.h     run_x11_tests(argc, argv) for a test program's main, and grab_screen(): the
//                  display photographed by this test program run with --grab-screen.
//
// The probe programs' side (beside this folder): probe_support.h (settling, grabbing a window,
// saving light and dark pairs) and probe_main.h (a screenshot probe's main); support.cmake's
// murvale_window_probe declares such a probe, murvale_x11_test a test program of its own.
//
// Beside it, header-only and for the offscreen window tests (which link no X11 support):
//   offscreen_window.h  WarningCollector, OffscreenWindowTest<View>, wait_for_frame, find_item,
//                       click_item, save_screenshot and the like (see its top comment).
//
// A fixture holds a TempDir, an X11Session started in SetUp (GTEST_SKIP with the reason it gives),
// an Xdotool on it and the RunningProgram; every wait is a bounded condition (wait_for, act_until).
#include "support/database.h"
#include "support/dialog_helper_stub.h"
#include "support/item_tree.h"
#include "support/program.h"
#include "support/x11_main.h"
#include "support/x11_session.h"
#include "support/xdotool.h"
#include "support/xdotool_pipe.h"
