// What the mask tool edits with.
#include "palomir/develop/mask_editing.hpp"

#include <google/protobuf/util/message_differencer.h>

#include <algorithm>
#include <utility>

#include "palomir/client/service_clients.hpp"
#include "stored_value.hpp"

namespace palomir::develop {

namespace v1 = palomir::v1;
using client::Result;
using client::Task;
using detail::store;

MaskEditing::MaskEditing(std::shared_ptr<client::PalomirHost> host, Reporter report, Photo photo)
    : host_(std::move(host)), report_(std::move(report)), photo_(std::move(photo)) {}

MaskEditing::~MaskEditing() = default;

void MaskEditing::setSettledParts(std::map<std::string, int> parts) {
    // The setters here share one pattern: the signal goes out only when store() answers true, so
    // setting the value already held stays silent.
    if (store(settledParts_, std::move(parts))) emit masksChanged();
}

// The answer tells the caller whether the selection really moved, so follow-up work can be skipped
// when it did not.
bool MaskEditing::setSelectedMaskID(std::optional<std::string> id) {
    if (!store(selectedMaskID_, std::move(id))) return false;
    emit masksChanged();
    return true;
}

// Choosing another part also puts the part action back to edit; choosing the same one again leaves
// the action alone.
void MaskEditing::setSelectedPartIndex(std::optional<int> index) {
    if (!store(selectedPartIndex_, index)) return;
    // Told before the action is reset, so a listener may still read the old action here. If the
    // reset changes it, setPartAction tells a second time.
    emit masksChanged();
    setPartAction(PartAction::edit);
}

void MaskEditing::setPartAction(PartAction action) {
    if (store(partAction_, action)) emit masksChanged();
}

void MaskEditing::setPreviewsBrush(bool previews) {
    if (store(previewsBrush_, previews)) emit masksChanged();
}

void MaskEditing::setBrush(BrushSettings brush) {
    if (store(brush_, brush)) emit masksChanged();
}

void MaskEditing::setPendingPart(std::optional<PendingPart> part) {
    if (store(pendingPart_, std::move(part))) emit masksChanged();
}

void MaskEditing::setMaskImages(std::vector<palomir::v1::MaskImage> images) {
    const auto same = [](const palomir::v1::MaskImage& a, const palomir::v1::MaskImage& b) {
        return google::protobuf::util::MessageDifferencer::Equals(a, b);
    };
    // The four-iterator form compares lengths too, so a list that only grew or shrank counts as
    // different. The order counts as well.
    if (std::equal(maskImages_.begin(), maskImages_.end(), images.begin(), images.end(), same))
        return;
    maskImages_ = std::move(images);
    emit masksChanged();
}

bool MaskEditing::setKeepsSelectionShown(bool keeps) {
    if (!store(keepsSelectionShown_, keeps)) return false;
    emit masksChanged();
    return true;
}

bool MaskEditing::setSelectionFlash(std::optional<SelectionFlash> flash) {
    if (!store(selectionFlash_, std::move(flash))) return false;
    emit masksChanged();
    return true;
}

// --- Mask pictures ------------------------------------------------------------------------

Task<> MaskEditing::loadMaskImages() {
    const client::MaskImageServiceClient service(host_);
    const v1::ListMaskImagesRequest request;
    Result<v1::ListMaskImagesResponse> answer = co_await service.listMaskImages(request);
    // After a failure the images read earlier stay in place; they are not emptied.
    if (!answer.ok()) {
        report_(answer.error());
        co_return;
    }
    std::vector<v1::MaskImage> images(answer.value().images().begin(),
                                      answer.value().images().end());
    setMaskImages(std::move(images));
}

// Yields the imported image, or none if the import failed and was reported.
Task<std::optional<v1::MaskImage>> MaskEditing::importMaskImage(QUrl file) {
    const client::MaskImageServiceClient service(host_);
    v1::ImportMaskImageRequest request;
    // The service wants the plain absolute path, not a percent-encoded one.
    request.set_path(file.toLocalFile().toStdString());
    request.set_name("");
    Result<v1::ImportMaskImageResponse> answer = co_await service.importMaskImage(request);
    if (!answer.ok()) {
        report_(answer.error());
        co_return std::nullopt;
    }
    v1::MaskImage image = answer.value().image();
    // Waited for, so the list has been read again by the time the caller gets the image. If that
    // reading fails, it is reported on its own and the image is still returned.
    co_await loadMaskImages();
    co_return image;
}

// The id is taken by value because it must outlive the caller's string while the call is awaited.
Task<> MaskEditing::deleteMaskImage(std::string imageID) {
    const client::MaskImageServiceClient service(host_);
    v1::DeleteMaskImageRequest request;
    request.set_image_id(imageID);
    Result<v1::DeleteMaskImageResponse> answer = co_await service.deleteMaskImage(request);
    if (!answer.ok()) {
        report_(answer.error());
        co_return;
    }
    // The list is read again rather than edited here, so it shows what the service holds. A failed
    // deletion returns above and leaves the list untouched.
    co_await loadMaskImages();
}

}  // namespace palomir::develop
