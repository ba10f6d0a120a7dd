/*
 * Shows one entry's details as editable text fields and writes the edits back once the screen has
 * left the navigation stack. The main constructor opens the file's tag reader and stores the
 * file's last path component as the first attribute, which fileName reads. cellForRowAtIndexPath
 * fills the name, title and artist fields from these. On leaving, saveFileAttributes reads the
 * fields back from the table's cells, renames the file inside the manager's folder, writes the
 * tag, pops to the root and has the manager re-read the folder.
 */
#include "downloads/FileViewController.h"

#include "downloads/DlMan.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/Text.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/media/TagFile.h"
#include "platform/services/CloudStorageSession.h"
#include "platform/ui/FormTextFieldCell.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Switch.h"

namespace tdl {

FileViewController::FileViewController(TableViewStyle style, std::string file)
    : TableViewController(style), file_(std::move(file)) {
    tagReader_ = std::make_shared<TagFile>(file_);
    fileAttributes_ = {FileAttribute{"File Name", FileManager::lastPathComponent(file_)}};
}

// With no file there is no tag reader and no attribute: fileName is empty, and the title and
// artist fields stay blank.
FileViewController::FileViewController(TableViewStyle style) : TableViewController(style) {}

FileViewController::~FileViewController() = default;

std::string FileViewController::fileName() const {
    return fileAttributes_.empty() ? std::string() : fileAttributes_.front().value;
}

void FileViewController::viewWillAppear(bool animated) {
    TableViewController::viewWillAppear(animated);
    tableView()->reloadData();
}

void FileViewController::viewWillDisappear(bool animated) {
    TableViewController::viewWillDisappear(animated);
    auto nav = navigationController();
    if (!nav) return;
    const auto& stack = nav->viewControllers();
    // Saves only once this screen is no longer on the navigation stack, that is, when it is
    // popped; pushing another screen over it saves nothing.
    if (std::find(stack.begin(), stack.end(), shared_from_this()) == stack.end()) saveFileAttributes();
}

bool FileViewController::shouldAutorotateToInterfaceOrientation(InterfaceOrientation o) const {
    return o == InterfaceOrientation::Portrait;
}

// Each section has exactly one row.
int FileViewController::numberOfRowsInSection(TableView&, int) {
    return 1;
}

std::optional<std::string> FileViewController::titleForHeaderInSection(TableView&, int section) {
    switch (section) {
        case 0:
            return std::string("Filename");
        case 1:
            return std::string("Title");
        case 2:
            return std::string("Author");
        case 3:
            return std::string("Dropbox Sync Settings");
        default:
            return std::nullopt;
    }
}

std::shared_ptr<TableViewCell> FileViewController::cellForRowAtIndexPath(TableView& table,
                                                                         const IndexPath& indexPath) {
    if (indexPath.section == 3) {
        auto cell = std::make_shared<TableViewCell>(TableViewCellStyle::Default, "DBCell");
        cell->textLabel()->setText("Sync With Dropbox");
        auto toggle = std::make_shared<Switch>(Rect{0, 0, 100, 100});
        // The sync flag is kept per file under the md5 of the name recorded at construction.
        toggle->setOn(UserDefaults::standard().boolForKey(md5(fileName())));
        // Weak captures: the switch's own action holds neither the controller nor the switch, so
        // the action keeps neither of them alive.
        std::weak_ptr<FileViewController> weak =
            std::static_pointer_cast<FileViewController>(shared_from_this());
        std::weak_ptr<Switch> weakToggle = toggle;
        toggle->addTarget(
            this,
            [weak, weakToggle] {
                auto self = weak.lock();
                auto sender = weakToggle.lock();
                if (self && sender) self->switcherValueChanged(*sender);
            },
            ControlEvent::ValueChanged);
        cell->setAccessoryView(toggle);
        return cell;
    }
    auto cell = std::make_shared<FormTextFieldCell>(TableViewCellStyle::Subtitle, "Cell");
    std::string text;
    if (indexPath.section == 0) {
        // The field shows the name's display form, and saveFileAttributes compares against the
        // same form to tell whether it changed.
        text = FileManager::displayName(fileName());
    } else if (tagReader_) {
        auto value = indexPath.section == 1 ? tagReader_->title() : tagReader_->artist();
        text = value.value_or("");
    }
    cell->textField()->setText(text);
    cell->textField()->setClearButtonMode(TextFieldViewMode::Always);
    // Named as its section's header labels it.
    if (auto header = titleForHeaderInSection(table, indexPath.section))
        cell->textField()->setAccessibilityLabel(*header);
    return cell;
}

void FileViewController::saveFileAttributes() {
    auto table = tableView();
    // Reads each field back from its section's row-0 cell; a cell the table does not return reads
    // as empty, which the checks below treat as no change.
    auto fieldText = [&](int section) -> std::string {
        auto cell =
            std::dynamic_pointer_cast<FormTextFieldCell>(table->cellForRowAtIndexPath(IndexPath{section, 0}));
        return cell ? cell->textField()->text() : std::string();
    };
    auto manager = DlMan::sharedInstance();
    const std::string name = fieldText(0), title = fieldText(1), artist = fieldText(2);
    const std::string current = FileManager::lastPathComponent(file_);
    // The field shows the name's display form: unchanged, it renames nothing.
    if (!name.empty() && name != FileManager::displayName(current)) {
        // A name, not a path: the same rules as the file list's rename.
        if (name.size() <= 255 && name.find('/') == std::string::npos && name[0] != '.') {
            std::string error;
            if (!FileManager::move(FileManager::join(manager->saveTo(), current),
                                   FileManager::join(manager->saveTo(), name), &error))
                logLine("Rename of %s failed: %s", current.c_str(), error.c_str());
        }
    }
    // The title and artist are written only to a file that already has a tag, and an empty field
    // leaves the tag's value as it is.
    if (!title.empty() && tagReader_ && tagReader_->hasTag()) {
        tagReader_->setTitle(title);
        if (tagReader_->save()) tagReader_->save();
    }
    if (!artist.empty() && tagReader_ && tagReader_->hasTag()) {
        tagReader_->setArtist(artist);
        if (tagReader_->save()) tagReader_->save();
    }
    // Goes back to the navigation root and re-reads the folder, so a renamed entry shows under its
    // new name.
    if (auto nav = navigationController()) nav->popToRootViewControllerAnimated(true);
    manager->reloadMyData();
}

void FileViewController::switcherValueChanged(Switch& sender) {
    // The flag is of use only with an account: without one the sign-in starts
    // from here (once the program has set the cloud-storage client up).
    auto session = CloudStorageSession::sharedSession();
    if (session && !session->isLinked())
        session->link(std::static_pointer_cast<ViewController>(shared_from_this()));
    // The flag is stored whether or not linking was started, and synchronized at once.
    UserDefaults::standard().setBool(md5(fileName()), sender.isOn());
    UserDefaults::standard().synchronize();
}

}  // namespace tdl
