/*
 * Starts the print host and runs its message loop. run_host finds the local application-data
 * folder, creates the state directory, takes the lock file and loads the ledger. Only then does it
 * bundle them into one HostState for serve. serve answers one frame at a time until input ends or
 * a step fails. host_main uses the Windows state folder and spooler and turns any failure into one
 * line on standard error and exit code 1.
 */
#include "host.h"

#include <memory>
#include <optional>
#include <string>

#include "common/known_folder.h"
#include "common/state_layout.h"
#include "framing.h"
#include "ledger_load.h"
#include "dispatch.h"
#include "state_files.h"
#include "win32/windows_spooler.h"
#include "win32/windows_state_folder.h"

namespace pelvorn {
namespace {

HostResult<std::u16string> local_app_data() {
  std::optional<std::u16string> folder = local_app_data_dir();
  if (!folder) {
    return fail(HostError{"Cannot locate the current user's application-data directory.",
                          code::STATE_UNAVAILABLE});
  }
  return std::move(*folder);
}

HostResult<std::unique_ptr<StateFolder::Lock>> open_and_lock(StateFolder& folder,
                                                             const std::u16string& state_dir) {
  auto lock = folder.lock_file(join_path(state_dir, layout::LOCK_FILE));
  if (!lock) {
    const LockError& e = lock.error();
    // at_open separates a failure to open the lock file from a failure to lock it; the OS code
    // becomes the detail text.
    return fail(wrap_io_error(
        code::STATE_UNAVAILABLE,
        e.at_open ? "Cannot open print-helper lock" : "Cannot lock print-helper state",
        IoError::os(e.os_code)));
  }
  return std::move(*lock);
}

HostStatus serve(HostState& state) {
  StdInput stdin_source;
  InputBuffer input(stdin_source);
  StdSink output(win::STD_OUTPUT_HANDLE_);
  for (;;) {
    HostResult<std::optional<std::string>> message = read_native_message(input);
    if (!message.ok()) return fail(std::move(message).error());
    // Input that ends cleanly between frames is the only successful way out of the loop.
    if (!*message) return ok_unit;
    HostResult<std::string> response = handle_message(**message, state);
    PELVORN_TRY(response);
    PELVORN_TRY(write_native_message(output, *response));
  }
}

}  // namespace

HostStatus run_host(StateFolder& files, PrintSpooler& spooler) {
  HostResult<std::u16string> folder = local_app_data();
  if (!folder.ok()) return fail(std::move(folder).error());
  std::u16string state_dir = join_path(*folder, layout::STATE_DIR_NAME);

  IoStatus created = files.create_dir_all(state_dir);
  if (!created.ok()) {
    return fail(wrap_io_error(code::STATE_UNAVAILABLE, "Cannot create print-helper state",
                              created.error()));
  }

  // The lock is taken before the ledger is read, and the directory must already exist for the lock
  // file to open.
  auto lock = open_and_lock(files, state_dir);
  if (!lock.ok()) return fail(std::move(lock).error());

  HostResult<HostLedger> ledger = load_ledger(files, state_dir);
  if (!ledger.ok()) return fail(std::move(ledger).error());

  // The state owns the lock from here: it is released when the state goes, however the loop ends.
  HostState state{files, spooler, std::move(state_dir), std::move(*ledger), std::move(*lock)};
  return serve(state);
}

int host_main() {
  win::WindowsStateFolder files;
  win::WindowsSpooler spooler;
  HostStatus status = run_host(files, spooler);
  if (status.ok()) return 0;
  std::string line = "pelvorn-print-host: ";
  // Only the code is written, as in pelvorn-print-host: STATE_UNAVAILABLE.
  line += status.error().code;
  line += '\n';
  // Nothing is left to report a failure of this write to.
  StdSink error_stream(win::STD_ERROR_HANDLE_);
  (void)write_all(error_stream, line);
  return 1;
}

}  // namespace pelvorn
