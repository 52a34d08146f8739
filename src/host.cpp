#include "host.h"

#include <optional>
#include <string>

#include "common/known_folder.h"
#include "common/state_layout.h"
#include "framing.h"
#include "ledger_load.h"
#include "dispatch.h"
#include "state_files.h"
#include "win32/unique_handle.h"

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

HostResult<win::UniqueFileHandle> open_and_lock(const std::u16string& state_dir) {
  win::WinApi& api = win::win_api();
  std::u16string lock_path = join_path(state_dir, layout::LOCK_FILE);
  // OPEN_ALWAYS: an existing lock file is opened as it is, never truncated.
  win::UniqueFileHandle lock(api.CreateFileW(lock_path.c_str(), win::GENERIC_READ_ | win::GENERIC_WRITE_,
                                             win::FILE_SHARE_ALL_, win::OPEN_ALWAYS_, 0));
  if (!lock.valid()) {
    return fail(wrap_io_error(code::STATE_UNAVAILABLE, "Cannot open print-helper lock",
                              IoError::os(api.GetLastError())));
  }
  // Blocks for as long as another host holds the folder; its queued messages wait in the pipe.
  if (!api.LockFileEx(lock.get(), win::LOCKFILE_EXCLUSIVE_LOCK_, 0xFFFFFFFFu, 0xFFFFFFFFu)) {
    return fail(wrap_io_error(code::STATE_UNAVAILABLE, "Cannot lock print-helper state",
                              IoError::os(api.GetLastError())));
  }
  return lock;
}

HostStatus serve(HostState& state) {
  StdInput stdin_source;
  InputBuffer input(stdin_source);
  StdSink output(win::STD_OUTPUT_HANDLE_);
  for (;;) {
    HostResult<std::optional<std::string>> message = read_native_message(input);
    if (!message.ok()) return fail(std::move(message).error());
    if (!*message) return ok_unit;
    std::string response = handle_message(**message, state);
    PELVORN_TRY(write_native_message(output, response));
  }
}

}  // namespace

HostStatus run_host() {
  HostResult<std::u16string> folder = local_app_data();
  if (!folder.ok()) return fail(std::move(folder).error());
  std::u16string state_dir = join_path(*folder, layout::STATE_DIR_NAME);

  IoStatus created = create_dir_all(state_dir);
  if (!created.ok()) {
    return fail(wrap_io_error(code::STATE_UNAVAILABLE, "Cannot create print-helper state", created.error()));
  }

  HostResult<win::UniqueFileHandle> lock = open_and_lock(state_dir);
  if (!lock.ok()) return fail(std::move(lock).error());

  HostResult<HostLedger> ledger = load_ledger(state_dir);
  if (!ledger.ok()) return fail(std::move(ledger).error());

  // The state owns the lock from here: it is released when the state goes, however the loop ends.
  HostState state{std::move(state_dir), std::move(*ledger), std::move(*lock)};
  return serve(state);
}

int host_main() {
  HostStatus status = run_host();
  if (status.ok()) return 0;
  std::string line = "pelvorn-print-host: ";
  line += status.error().code;
  line += '\n';
  // Nothing is left to report a failure of this write to.
  StdSink error_stream(win::STD_ERROR_HANDLE_);
  (void)write_all(error_stream, line);
  return 1;
}

}  // namespace pelvorn
