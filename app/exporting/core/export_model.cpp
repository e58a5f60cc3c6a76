/*
 * Holds the export settings being edited, the presets and the latest failure, and emits a change
 * signal from their setters only when the new value differs. Construction begins with defaults,
 * lays the stored preferences over them and then starts two tasks in scope_, one following backend
 * events and one listing presets. Saving or deleting a preset never edits the local list: the task
 * waits for the backend's answer and, on success, loads the whole list again. Errors from these
 * tasks go through report(), which lets cancellations pass in silence.
 */
#include "palomir/exporting/export_model.hpp"

#include <google/protobuf/util/message_differencer.h>

#include <QThread>
#include <algorithm>

#include "palomir/client/service_clients.hpp"
#include "palomir/exporting/export_preferences.hpp"

namespace palomir::exporting {

namespace v1 = palomir::v1;
using google::protobuf::util::MessageDifferencer;

namespace {

// report() compares error codes with this one, so that a cancelled call is not shown as a failure.
constexpr std::int32_t kCancelled = v1::ERROR_CODE_CANCELLED;

// True for empty text as well, since all_of holds over an empty range. Only spaces and tabs count:
// " \t" is blank, "\n" is not.
bool isBlank(const std::string& text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return c == ' ' || c == '\t'; });
}

}  // namespace

ExportModel::ExportModel(std::shared_ptr<client::PalomirHost> host, client::EventHub& events,
                         client::PreferenceStore& preferences, client::Clock& clock,
                         const client::AppDirectories& folders)
    : host_(std::move(host)),
      preferences_(preferences),
      clock_(clock),
      settings_(defaultSettings()) {
    // Runs after settings_ has its defaults, because it overwrites only the fields it finds stored
    // and leaves the others as they are.
    restorePreferences(folders);
    // The handle is kept so that the destructor can stop this task by itself; the task calls back
    // into the model for as long as events arrive.
    listening_ = scope_.start(listen(events.events()));
    scope_.start(loadPresets());
}

ExportModel::~ExportModel() { listening_.cancel(); }

// Q_ASSERT is compiled out when QT_NO_DEBUG is defined, so there the rule rests on the callers
// alone: the model's state has no lock and belongs to the thread the object lives in.
void ExportModel::assertGuiThread() const { Q_ASSERT(QThread::currentThread() == thread()); }

// The destination is left empty, and so are frame and watermark. isReady() is therefore false for
// these defaults until a destination is restored or chosen.
v1::ExportSettings ExportModel::defaultSettings() {
    v1::ExportSettings settings;
    settings.set_hdr(true);
    settings.set_format(v1::EXPORT_FORMAT_JPEG);
    settings.set_quality(90);
    settings.set_bits_per_channel(8);
    settings.set_color_space(v1::EXPORT_COLOR_SPACE_SRGB);
    settings.mutable_size()->set_mode(v1::RESIZE_MODE_ORIGINAL);
    settings.set_include_metadata(true);
    settings.set_file_name_template("{name}");
    settings.set_collision_policy(v1::COLLISION_POLICY_UNIQUE_NAME);
    return settings;
}

// Builds a white mark, each colour channel at its full 1.0, in the bottom right corner. Blank text
// is accepted here and turned down later by isReady().
v1::Watermark ExportModel::textWatermark(const QString& text) {
    v1::Watermark watermark;
    watermark.set_text(text.toStdString());
    watermark.set_anchor(v1::WATERMARK_ANCHOR_BOTTOM_RIGHT);
    watermark.set_size_percent(4.0);
    watermark.set_inset_percent(3.0);
    watermark.set_opacity_percent(85.0);
    watermark.mutable_text_color()->set_red(1.0);
    watermark.mutable_text_color()->set_green(1.0);
    watermark.mutable_text_color()->set_blue(1.0);
    return watermark;
}

// Each stored value may be absent, of another type or unreadable; in each case the default already
// in settings_ stays. Nothing is emitted, as this runs inside the constructor.
void ExportModel::restorePreferences(const client::AppDirectories& folders) {
    const std::optional<client::PreferenceValue> file = preferences_.value(kFileChoicesKey);
    if (file) {
        if (const QString* text = file->get<QString>()) {
            if (const std::optional<v1::ExportSettings> choices = readFileChoices(*text)) {
                // Copied field by field, because the parsed message is meant to carry these four
                // choices alone. Assigning it whole would wipe the HDR switch, the size mode, the
                // file name template and the collision policy.
                settings_.set_format(choices->format());
                settings_.set_quality(choices->quality());
                settings_.set_bits_per_channel(choices->bits_per_channel());
                settings_.set_color_space(choices->color_space());
            }
        }
    }
    const std::optional<client::PreferenceValue> destination = preferences_.value(kDestinationKey);
    const QString* stored = destination ? destination->get<QString>() : nullptr;
    // A stored destination wins over the standard exports folder even when it is an empty string;
    // the folder is used only when no string was stored.
    if (stored != nullptr) {
        settings_.set_destination(stored->toStdString());
    } else if (!folders.exports.isEmpty()) {
        settings_.set_destination(folders.exports.toLocalFile().toStdString());
    }
}

// Called when an export is started, not on each edit, so the next session begins with the choices
// last used for an export.
void ExportModel::storePreferences() {
    preferences_.set(client::PreferenceValue(QString::fromStdString(settings_.destination())),
                     kDestinationKey);
    // If the choices cannot be written as JSON, the text stored earlier is left in place.
    if (const std::optional<QString> text = fileChoicesText(settings_)) {
        preferences_.set(client::PreferenceValue(*text), kFileChoicesKey);
    }
}

void ExportModel::setSettings(const v1::ExportSettings& settings) {
    assertGuiThread();
    // Compares the whole message field by field. Returning early keeps a view that writes back
    // what it has just read from setting off another round of signals.
    if (MessageDifferencer::Equals(settings_, settings)) {
        return;
    }
    settings_ = settings;
    emit settingsChanged();
}

std::optional<v1::PictureFrame> ExportModel::frame() const {
    // An unset message field reads as a default instance, so presence has to be asked for;
    // otherwise "no frame" would look like a frame with default values.
    if (!settings_.has_frame()) {
        return std::nullopt;
    }
    return settings_.frame();
}

void ExportModel::setFrame(const std::optional<v1::PictureFrame>& frame) {
    mutateSettings([&](v1::ExportSettings& settings) {
        if (frame) {
            *settings.mutable_frame() = *frame;
        } else {
            // Clearing removes the field's presence. Assigning an empty frame would leave
            // has_frame() true.
            settings.clear_frame();
        }
    });
}

std::optional<v1::Watermark> ExportModel::watermark() const {
    // As in frame(), presence separates no watermark from an empty one, which isReady() refuses.
    if (!settings_.has_watermark()) {
        return std::nullopt;
    }
    return settings_.watermark();
}

void ExportModel::setWatermark(const std::optional<v1::Watermark>& watermark) {
    mutateSettings([&](v1::ExportSettings& settings) {
        if (watermark) {
            *settings.mutable_watermark() = *watermark;
        } else {
            settings.clear_watermark();
        }
    });
}

void ExportModel::enableHDR() {
    mutateSettings([](v1::ExportSettings& settings) { settings.set_hdr(true); });
}

// The switch and the format are judged together and the switch is not altered: with HDR on,
// choosing PNG gives false and going back to JPEG gives true again.
bool ExportModel::hdrApplies() const {
    return settings_.hdr() && settings_.format() != v1::EXPORT_FORMAT_PNG &&
           settings_.format() != v1::EXPORT_FORMAT_TIFF;
}

// Ready means a destination is set and the watermark, if there is one, has something to draw.
// preview() asks this too, and leaves the watermark out of the picture while the answer is false.
bool ExportModel::isReady() const {
    if (settings_.has_watermark()) {
        const v1::Watermark& mark = settings_.watermark();
        switch (mark.content_case()) {
            case v1::Watermark::kPicturePath:
                if (mark.picture_path().empty()) return false;
                break;
            case v1::Watermark::kText:
                // Line breaks are not blanks: a mark of one line break draws.
                if (isBlank(mark.text())) return false;
                break;
            default:
                // Reached when neither a picture nor a text has been set in the watermark.
                return false;
        }
    }
    return !settings_.destination().empty();
}

v1::ExportSettings ExportModel::fileSettings() const { return fileChoices(settings_); }

// Passing nullopt clears the failure; run() does so once the backend has accepted an export.
void ExportModel::setFailure(const std::optional<client::PalomirError>& failure) {
    assertGuiThread();
    if (failure_ == failure) {
        return;
    }
    failure_ = failure;
    emit failureChanged();
}

void ExportModel::report(const client::PalomirError& error) {
    // A cancellation also leaves an earlier failure standing, since setFailure() is not called at
    // all.
    if (error.code != kCancelled) {
        setFailure(error);
    }
}

void ExportModel::setPresets(std::vector<v1::ExportPreset> presets) {
    // The form of std::equal with both end iterators also compares lengths, so a shorter or longer
    // list counts as different. Order matters too: the same presets rearranged are announced.
    const bool same = std::equal(presets.begin(), presets.end(), presets_.begin(), presets_.end(),
                                 [](const v1::ExportPreset& a, const v1::ExportPreset& b) {
                                     return MessageDifferencer::Equals(a, b);
                                 });
    if (same) {
        return;
    }
    presets_ = std::move(presets);
    emit presetsChanged();
}

client::Task<> ExportModel::loadPresets() {
    const v1::ListExportPresetsRequest request;
    client::Result<v1::ListExportPresetsResponse> listed =
        co_await client::ExportServiceClient(host_).listExportPresets(request);
    if (!listed.ok()) {
        // The presets already held stay as they are when listing fails.
        report(listed.error());
        co_return;
    }
    setPresets({listed->presets().begin(), listed->presets().end()});
}

void ExportModel::apply(const v1::ExportPreset& preset) {
    assertGuiThread();
    // Works on a copy, as the preset is const. A preset with a headroom of 2.0 stops becomes hdr
    // true with 0.0 stops; one with 0.0 keeps the switch it was saved with.
    v1::ExportSettings settings = preset.settings();
    // Presets saved before the HDR switch asked for HDR with a headroom; the
    // switch takes its place and the deprecated field is not sent on.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
    if (settings.hdr_headroom_stops() > 0.0) {
        settings.set_hdr(true);
    }
    settings.set_hdr_headroom_stops(0.0);
#pragma GCC diagnostic pop
    setSettings(settings);
}

void ExportModel::savePreset(const QString& name) {
    assertGuiThread();
    // As an export is started: the HDR switch stays on while PNG or TIFF is
    // chosen, for the next lossy format, but those files carry no HDR, and
    // the backend keeps only settings it could export with.
    v1::ExportSettings settings = settings_;
    // Changes the copy only, so settings_ keeps the user's switch.
    settings.set_hdr(hdrApplies());
    scope_.start(client::UnfinishedChanges::counted(unfinished_.begin(),
                                                    save(name.toStdString(), std::move(settings))));
}

void ExportModel::deletePreset(const v1::ExportPreset& preset) {
    assertGuiThread();
    scope_.start(
        client::UnfinishedChanges::counted(unfinished_.begin(), remove(preset.export_preset_id())));
}

// Takes its arguments by value: the coroutine is still waiting for the backend after savePreset()
// has returned, and references to that method's locals would dangle.
client::Task<> ExportModel::save(std::string name, v1::ExportSettings settings) {
    v1::SaveExportPresetRequest request;
    request.set_name(std::move(name));
    *request.mutable_settings() = std::move(settings);
    client::Result<v1::SaveExportPresetResponse> saved =
        co_await client::ExportServiceClient(host_).saveExportPreset(request);
    if (!saved.ok()) {
        report(saved.error());
        co_return;
    }
    // Started as a task of its own, so the save finishes without waiting for the new list.
    scope_.start(loadPresets());
}

// The id is a copy for the same reason as in save(): the preset passed to deletePreset() may be
// gone, for instance replaced by a reload, before the answer arrives.
client::Task<> ExportModel::remove(std::string presetID) {
    v1::DeleteExportPresetRequest request;
    request.set_export_preset_id(std::move(presetID));
    client::Result<v1::DeleteExportPresetResponse> deleted =
        co_await client::ExportServiceClient(host_).deleteExportPreset(request);
    if (!deleted.ok()) {
        report(deleted.error());
        co_return;
    }
    scope_.start(loadPresets());
}

}  // namespace palomir::exporting
