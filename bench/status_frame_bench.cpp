// What one frame of the status window costs: the real drawing code (theme, fonts, probe, window
// content, OpenGL 3 renderer) on a window of its own, 860 x 800 at 96 dpi, against whatever
// ledger the state folder holds. A Windows program, run under Wine on a private X display by
// bench/status_frame_cost.py; prints one JSON line of figures in milliseconds.
//
//   frame:            a frame that draws the current snapshot (the once-a-second frame)
//   refresh_frame:    a frame whose refresh test is due, so it probes first
//   rebuild:          the font atlas built again for the snapshot's characters, with its texture
//                     (what a snapshot that brings a new character costs on top of its frame)
//   rebuild_in_turn:  the same for each snapshot of eight jobs that brings a new character, when
//                     the ledger's jobs (up to 800) are shown eight at a time in turn
#include <windows.h>

#include <GL/gl.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bin/frame.h"
#include "bin/gl_context.h"
#include "bin/gui_handles.h"
#include "bin/history.h"
#include "bin/imgui_session.h"
#include "common/state_layout.h"
#include "common/win_path.h"
#include "imgui.h"
#include "imgui_impl_opengl3.h"
#include "imgui_impl_win32.h"
#include "win32/windows_spooler.h"
#include "win32/windows_state_folder.h"

namespace {

using namespace pelvorn::status;

struct Figures {
  double median = 0, p90 = 0, max = 0;
};

Figures summarise(std::vector<double> ms) {
  std::sort(ms.begin(), ms.end());
  Figures f;
  f.median = ms[ms.size() / 2];
  f.p90 = ms[ms.size() * 9 / 10];
  f.max = ms.back();
  return f;
}

double now_ms() { return std::chrono::duration<double, std::milli>(monotonic_now()).count(); }

// Runs `count` frames, each after `before_frame`, and returns their times; glFinish makes the
// renderer's work part of the frame.
template <class Before>
std::vector<double> time_frames(StatusApp& app, StatusUi& ui, const StatusProbe& probe,
                                const GlContext& gl, int w, int h, int count, Before before_frame) {
  std::vector<double> ms;
  for (int i = 0; i < count; ++i) {
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
    before_frame(app);
    double start = now_ms();
    run_frame(app, ui, probe, gl, w, h);
    glFinish();
    ms.push_back(now_ms() - start);
  }
  return ms;
}

// The atlas built again and its texture uploaded, as after a snapshot with new characters.
double time_rebuild(StatusUi& ui) {
  double start = now_ms();
  ui.fonts.build(*ImGui::GetIO().Fonts);
  ImGui_ImplOpenGL3_DestroyFontsTexture();
  ImGui_ImplOpenGL3_CreateFontsTexture();
  glFinish();
  return now_ms() - start;
}

// The ledger's jobs as snapshots of eight, shown in turn: the rebuilds that those bringing a new
// character cost.
std::vector<double> time_rebuilds_in_turn(StatusUi& ui, pelvorn::StateFolder& files,
                                          size_t max_jobs, size_t& snapshots) {
  std::vector<double> ms;
  snapshots = 0;
  auto local = local_app_data_dir();
  if (!local) return ms;
  auto file = read_json_file<HostLedgerView>(
      files, pelvorn::join_relative(pelvorn::join_relative(*local, pelvorn::layout::STATE_DIR_NAME),
                                    pelvorn::layout::LEDGER_FILE));
  auto* ledger = std::get_if<HostLedgerView>(&file);
  if (!ledger) return ms;
  StatusSnapshot shown;
  size_t jobs = 0;
  for (const auto& [key, job] : ledger->jobs) {
    shown.recent_jobs.push_back(job);
    bool last = ++jobs == std::min(max_jobs, ledger->jobs.size());
    if (shown.recent_jobs.size() < MAX_RECENT_JOBS && !last) continue;
    ++snapshots;
    if (cover_shown_texts(ui.fonts, shown)) ms.push_back(time_rebuild(ui));
    shown.recent_jobs.clear();
    if (last) break;
  }
  return ms;
}

std::string atlas_size() {
  const ImFontAtlas& atlas = *ImGui::GetIO().Fonts;
  return std::to_string(atlas.TexWidth) + " x " + std::to_string(atlas.TexHeight);
}

void print_figures(const char* name, const Figures& f, bool last = false) {
  std::printf("\"%s\":{\"median_ms\":%.3f,\"p90_ms\":%.3f,\"max_ms\":%.3f}%s", name, f.median,
              f.p90, f.max, last ? "" : ",");
}

}  // namespace

int main(int argc, char** argv) {
  const int frames = argc > 1 ? std::max(10, std::atoi(argv[1])) : 300;
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  wc.style = CS_OWNDC;
  wc.lpfnWndProc = DefWindowProcW;
  wc.hInstance = GetModuleHandleW(nullptr);
  wc.lpszClassName = L"PelvornStatusFrameBench";
  RegisterClassExW(&wc);
  RECT r{0, 0, 860, 800};
  AdjustWindowRectEx(&r, WS_OVERLAPPEDWINDOW, FALSE, 0);
  HWND hwnd =
      CreateWindowExW(0, wc.lpszClassName, L"status frame bench", WS_OVERLAPPEDWINDOW, 0, 0,
                      r.right - r.left, r.bottom - r.top, nullptr, nullptr, wc.hInstance, nullptr);
  if (!hwnd) {
    std::fprintf(stderr, "status_frame_bench: no window (is DISPLAY set?)\n");
    return 1;
  }
  UniqueWindow window(hwnd);
  auto gl = GlContext::create(hwnd);
  if (!gl) {
    std::fprintf(stderr, "status_frame_bench: %s\n", gl.error().c_str());
    return 1;
  }
  ShowWindow(hwnd, SW_SHOWNORMAL);
  auto imgui = ImGuiSession::create(hwnd, *gl);
  if (!imgui) {
    std::fprintf(stderr, "status_frame_bench: %s\n", imgui.error().c_str());
    return 1;
  }
  RECT client;
  GetClientRect(hwnd, &client);
  const int w = client.right, h = client.bottom;

  pelvorn::win::WindowsStateFolder files;
  pelvorn::win::WindowsSpooler spooler;
  const StatusProbe probe = [&] { return probe_status(files, spooler); };
  StatusUi ui;
  double start = now_ms();
  StatusApp app = create_status_app(ui, probe);
  double create_ms = now_ms() - start;

  auto draw_only = [](StatusApp&) {};
  // The refresh test passes when the last refresh lies REFRESH_INTERVAL back.
  auto due = [](StatusApp& a) { a.last_refresh = monotonic_now() - REFRESH_INTERVAL; };
  time_frames(app, ui, probe, *gl, w, h, 20, draw_only);  // warm-up: first texture upload, caches
  Figures frame = summarise(time_frames(app, ui, probe, *gl, w, h, frames, draw_only));
  Figures refresh =
      summarise(time_frames(app, ui, probe, *gl, w, h, std::max(10, frames / 10), due));
  std::vector<double> rebuilds;
  for (int i = 0; i < 10; ++i) rebuilds.push_back(time_rebuild(ui));
  Figures rebuild = summarise(rebuilds);
  std::string atlas = atlas_size();

  size_t snapshots = 0;
  std::vector<double> in_turn = time_rebuilds_in_turn(ui, files, 800, snapshots);

  std::printf(
      "{\"create_ms\":%.3f,\"jobs_shown\":%zu,\"atlas\":\"%s\",\"snapshots_in_turn\":%zu,"
      "\"rebuilds_in_turn\":%zu,",
      create_ms, app.snapshot.recent_jobs.size(), atlas.c_str(), snapshots, in_turn.size());
  print_figures("frame", frame);
  print_figures("refresh_frame", refresh);
  print_figures("rebuild", rebuild, in_turn.empty());
  if (!in_turn.empty()) print_figures("rebuild_in_turn", summarise(in_turn), true);
  std::printf("}\n");

  return 0;  // the owners go in reverse: ImGui, the GL context, then the window
}
