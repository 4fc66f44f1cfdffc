/*
 * Times a web view from its load signal and a repeating script probe, both run on the GLib main
 * loop. Page load and interactivity may be reached in either order, so each handler stores its
 * time and then asks whether the record is complete. Completion cancels the deadline and hands the
 * times on for the settled measurement; the deadline ends the run with status 1 instead.
 */
#include "startup_record.h"

#include <memory>
#include <utility>

#include "process_memory.h"

namespace halvorine::bench {
namespace {

constexpr guint kProbeMilliseconds = 10;
constexpr guint kDeadlineSeconds = 30;

}  // namespace

StartupRecord::StartupRecord(std::string figures_file, std::string variant, std::string launch_ns,
                             std::function<void(int)> finish)
    : figures_file_(std::move(figures_file)),
      variant_(std::move(variant)),
      launch_ns_(std::move(launch_ns)),
      finish_(std::move(finish)) {}

StartupRecord::~StartupRecord() {
  // The timers and the signal handler hold this object as a raw pointer, so they must go before it
  // does.
  stop_probing();
  if (deadline_source_ != 0) {
    g_source_remove(deadline_source_);
  }
  if (view_) {
    g_signal_handlers_disconnect_by_data(view_.get(), this);
  }
}

// Call once per record: there is room for one view and one deadline id. The extra reference keeps
// the view alive for the probes.
void StartupRecord::watch(WebKitWebView* view, std::optional<std::string> ready_script) {
  view_.reset(WEBKIT_WEB_VIEW(g_object_ref(view)));
  ready_script_ = std::move(ready_script);
  g_signal_connect(view_.get(), "load-changed", G_CALLBACK(on_load_changed), this);
  deadline_source_ = g_timeout_add_seconds(kDeadlineSeconds, on_deadline, this);
}

void StartupRecord::on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer self) {
  auto& record = *static_cast<StartupRecord*>(self);
  if (event == WEBKIT_LOAD_COMMITTED) {
    record.start_probing();
  } else if (event == WEBKIT_LOAD_FINISHED && !record.page_loaded_ms_) {
    record.page_loaded_ms_ = milliseconds_since(record.launch_ns_);
    // Watched too late for the commit: it has happened by now.
    record.start_probing();
    record.record_if_complete();
  }
}

void StartupRecord::start_probing() {
  // Commit and load-finished both call this, so a running probe is left alone; without a script
  // there is nothing to ask.
  if (!ready_script_ || interactive_ms_ || probe_source_ != 0) {
    return;
  }
  probe_source_ = g_timeout_add(kProbeMilliseconds, on_probe_tick, this);
  // Asks at once instead of waiting for the first 10 ms tick.
  on_probe_tick(this);
}

void StartupRecord::stop_probing() {
  if (probe_source_ != 0) {
    g_source_remove(probe_source_);
    probe_source_ = 0;
  }
}

// One question at a time: the page answers only when its main thread is free to run a script,
// so an answer of true means the content is there and the page responds.
gboolean StartupRecord::on_probe_tick(gpointer self) {
  auto& record = *static_cast<StartupRecord*>(self);
  // If the page is busy for 200 ms, about 20 ticks pass here without queueing further scripts.
  if (!record.asking_) {
    record.asking_ = true;
    webkit_web_view_evaluate_javascript(record.view_.get(), record.ready_script_->c_str(), -1,
                                        nullptr, nullptr, nullptr, on_probe_answer, self);
  }
  return G_SOURCE_CONTINUE;
}

void StartupRecord::on_probe_answer(GObject* view, GAsyncResult* result, gpointer self) {
  auto& record = *static_cast<StartupRecord*>(self);
  // Cleared whatever the outcome, so that the next tick can ask again.
  record.asking_ = false;
  GError* raw_error = nullptr;
  platform::GObjectPtr<JSCValue> value(
      webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(view), result, &raw_error));
  platform::GErrorPtr error(raw_error);
  // An error (a page between documents) counts as not yet.
  const bool ready =
      value && jsc_value_is_boolean(value.get()) && jsc_value_to_boolean(value.get()) != FALSE;
  if (!ready || record.interactive_ms_) {
    return;
  }
  record.interactive_ms_ = milliseconds_since(record.launch_ns_);
  record.stop_probing();
  record.record_if_complete();
}

void StartupRecord::record_if_complete() {
  // Without a ready script the page load alone completes the record; recording_ keeps a second
  // line from being written.
  if (recording_ || !page_loaded_ms_ || (ready_script_ && !interactive_ms_)) {
    return;
  }
  recording_ = true;
  // The deadline must not fire finish_(1) while the page settles.
  g_source_remove(deadline_source_);
  deadline_source_ = 0;
  // The callback captures this, so the record must outlive the settling time.
  record_when_settled(figures_file_, variant_, {*page_loaded_ms_, interactive_ms_},
                      [this] { finish_(0); });
}

gboolean StartupRecord::on_deadline(gpointer self) {
  auto& record = *static_cast<StartupRecord*>(self);
  // Returning G_SOURCE_REMOVE destroys the source, so its id is forgotten here to keep the
  // destructor from removing it again.
  record.deadline_source_ = 0;
  record.stop_probing();
  record.finish_(1);
  return G_SOURCE_REMOVE;
}

}  // namespace halvorine::bench
