#pragma once

#include "visibility/export_folder.h"
#include "visibility/session_text.h"

#include <QSet>
#include <QString>

#include <filesystem>
#include <memory>
#include <vector>

namespace engine {

class Link;

// Pro Tools' session info text, exported into a private file of its own
// and removed once read. Exports never overlap: one that is asked for while
// another runs waits for it, handling events meanwhile, and runs right after.
class SessionExport {
public:
    // temp_dir: the system's temporary folder; the file goes into this run's
    // folder made in it. The folders that crashed runs left there go now.
    SessionExport(Link& link, std::filesystem::path temp_dir);

    // The tracks holding a clip that overlaps [in, out]. The export runs on
    // a worker while the calling thread keeps handling events.
    QSet<QString> tracks_with_clips(qint64 in, qint64 out);
    // The clips of the guide track, exported on the calling thread.
    std::vector<visibility::GuideClip> guide_clips(const QString& guide);

    // Whether an export holds the file now.
    bool busy() const;

    struct Hold;

private:
    // Waits until no export holds the file, then holds it.
    void acquire();
    // A file name no other export of this run has had.
    std::filesystem::path next_output();

    Link& link_;
    visibility::ExportFolder folder_;
    unsigned exports_ = 0;
    // Shared with the worker, which may outlive this object at quit.
    std::shared_ptr<Hold> hold_;
};

} // namespace engine
