#include "engine/session_export.h"

#include "engine/background.h"
#include "engine/link.h"
#include "ptlink/ptslclient.h"

#include <QCoreApplication>

#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <string>
#include <system_error>

namespace engine {

struct SessionExport::Hold {
    std::mutex mutex;
    std::condition_variable cv;
    bool held = false;

    void release() {
        {
            std::lock_guard lock(mutex);
            held = false;
        }
        cv.notify_all();
    }
};

namespace {

using ptlink::Json;

// Pro Tools writes the export into a file named for this request alone, so
// that a late write of an export given up on never passes for this one's.
void export_session_text(ptlink::PtslSender& pt, const std::filesystem::path& output) {
    Json body = Json::object();
    body["include_file_list"] = false;
    body["include_clip_list"] = false;
    body["include_markers"] = false;
    body["include_plugin_list"] = false;
    body["include_track_edls"] = true;
    body["show_sub_frames"] = false;
    body["include_user_timestamps"] = false;
    body["track_list_type"] = "AllTracks";
    body["fade_handling_type"] = "ShowCrossfades";
    body["location_type"] = "TLType_Samples";
    body["text_as_file_format"] = "UTF8";
    body["output_type"] = "ESI_File";
    // Pro Tools reads the path as UTF-8 whatever the system's code page.
    const std::u8string path = output.u8string();
    body["output_path"] = std::string(path.begin(), path.end());
    pt.send_command("CId_ExportSessionInfoAsText", body);
    if (!std::filesystem::is_regular_file(output))
        throw std::runtime_error("Pro Tools reported the session export done but wrote no file");
}

// The export's file, gone once read or given up on.
struct ExportFile {
    std::filesystem::path path;
    ~ExportFile() {
        std::error_code ignored;
        std::filesystem::remove(path, ignored);
    }
};

// Releases the file when the holder is done, also through an exception.
struct Release {
    std::shared_ptr<SessionExport::Hold> hold;
    ~Release() {
        if (hold)
            hold->release();
    }
};

} // namespace

SessionExport::SessionExport(Link& link, std::filesystem::path temp_dir)
    : link_(link), folder_(temp_dir), hold_(std::make_shared<Hold>()) {
    visibility::remove_abandoned_export_folders(temp_dir);
}

bool SessionExport::busy() const {
    std::lock_guard lock(hold_->mutex);
    return hold_->held;
}

void SessionExport::acquire() {
    // The holder may be a worker whose caller is further down this thread's
    // stack, so the wait keeps handling events rather than blocking.
    std::unique_lock lock(hold_->mutex);
    while (hold_->held) {
        if (!hold_->cv.wait_for(lock, std::chrono::milliseconds(50),
                                [this] { return !hold_->held; })) {
            lock.unlock();
            QCoreApplication::processEvents();
            lock.lock();
        }
    }
    hold_->held = true;
}

std::filesystem::path SessionExport::next_output() {
    return folder_.path() / ("veilo_edl-" + std::to_string(++exports_) + ".txt");
}

QSet<QString> SessionExport::tracks_with_clips(qint64 in, qint64 out) {
    const std::filesystem::path output = next_output();
    acquire();
    Release release{hold_};
    auto client = link_.client();
    if (!client)
        throw ptlink::PtslTransportError("Not connected to Pro Tools");
    // The worker frees the file itself: a caller waiting further down this
    // thread's stack must not wait for this caller to return.
    const auto names = run_in_background([client, output, in, out, hold = std::move(release.hold)] {
        Release done{hold};
        const ExportFile file{output};
        export_session_text(*client, output);
        return visibility::parse_edl_for_selection(output, in, out);
    });
    QSet<QString> set;
    set.reserve(static_cast<qsizetype>(names.size()));
    for (const std::string& name : names)
        set.insert(QString::fromStdString(name));
    return set;
}

std::vector<visibility::GuideClip> SessionExport::guide_clips(const QString& guide) {
    const std::filesystem::path output = next_output();
    acquire();
    Release release{hold_};
    const ExportFile file{output};
    export_session_text(link_, output);
    return visibility::parse_guide_track_clips(output, guide.toStdString());
}

} // namespace engine
