/*
 * Supplies passwords for one file across the engine's repeated calls, in a fixed order: a
 * remembered decryption key once, then each configured default password once, then the user
 * through a dialog or the Ui() hook that replaces it. A remembered key is stored as hex of the
 * file digest followed by the key. It is used only when its digest matches the digest of the file
 * being opened.
 */
#include "ui/PasswordPrompt.h"

#include <QCheckBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <cstring>

#include "app/FileHistory.h"
#include "app/SettingsStore.h"
#include "ui/FrameWindow.h"
#include "ui/UiText.h"
#include "utils/FileUtil.h"
#include "utils/Timeline.h"

static int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

bool DecodeRememberedKey(const std::string& hex, const uint8_t fileDigest[16], uint8_t key[32]) {
    // 48 bytes at two hex digits each; both upper- and lower-case digits decode.
    if (hex.size() != 96) {
        return false;
    }
    uint8_t bytes[48];
    for (int i = 0; i < 48; i++) {
        int hi = HexDigit(hex[i * 2]), lo = HexDigit(hex[i * 2 + 1]);
        if (hi < 0 || lo < 0) {
            return false;
        }
        bytes[i] = (uint8_t)(hi << 4 | lo);
    }
    // On every false return, `key` is left unchanged.
    if (memcmp(bytes, fileDigest, 16) != 0) {
        return false;
    }
    memcpy(key, bytes + 16, 32);
    return true;
}

std::optional<std::string> FramePasswordUI::GetPassword(const std::string&, const uint8_t fileDigest[16],
                                                        uint8_t decryptionKey[32], bool* saveKey) {
    AppSettings& s = CurrentSettings();
    *saveKey = false;
    // A remembered key is offered once: if it no longer works, ask.
    if (!keyTried_) {
        // Set before the lookup, so a key that fails is not offered again on the next call.
        keyTried_ = true;
        DocState* ds = FileHistory::Find(s, path_);
        if (ds && ds->DecryptionKey && DecodeRememberedKey(*ds->DecryptionKey, fileDigest, decryptionKey)) {
            *saveKey = true;
            // Returning no password with saveKey set tells the engine to use the key written into
            // decryptionKey.
            return std::nullopt;
        }
    }
    if (defaultsTried_ < s.DefaultPasswords.size()) {
        // One default per call; defaultsTried_ moves past each one, so none is tried twice.
        return s.DefaultPasswords[defaultsTried_++];
    }
    QString name = QString::fromStdString(std::string(file::BaseName(path_)));
    // When the Ui() hook is set, it is asked instead of the dialog.
    auto ask = Ui().askPassword ? Ui().askPassword : ShowPasswordDialog;
    std::optional<PasswordAnswer> answer = ask(parent_, name, s.RememberOpenedFiles);
    if (!answer) {
        // Marks a cancel by the user, as distinct from the engine giving up on a damaged file.
        cancelled_ = true;
        return std::nullopt;
    }
    *saveKey = answer->remember && s.RememberOpenedFiles;
    return answer->password;
}

std::optional<PasswordAnswer> ShowPasswordDialog(QWidget* parent, const QString& fileName,
                                                 bool rememberEnabled) {
    QDialog dlg(parent);
    dlg.setWindowTitle(Tr("Enter password"));
    auto* layout = new QVBoxLayout(&dlg);
    layout->addWidget(new QLabel(TrFormat("Enter password for %s", {fileName.toStdString()})));
    auto* field = new QLineEdit();
    field->setEchoMode(QLineEdit::Password);
    auto* label = new QLabel(Tr("&Password:"));
    label->setBuddy(field);
    layout->addWidget(label);
    layout->addWidget(field);
    auto* remember = new QCheckBox(Tr("&Remember the password for this document"));
    // When remembering is off in the settings, the box is shown disabled and its answer is
    // ignored.
    remember->setEnabled(rememberEnabled);
    layout->addWidget(remember);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    buttons->button(QDialogButtonBox::Ok)->setText(Tr("OK"));
    buttons->button(QDialogButtonBox::Cancel)->setText(Tr("Cancel"));
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dlg, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dlg, &QDialog::reject);
    layout->addWidget(buttons);
    field->setFocus();
    TimelineMark("password prompt");
    // An accepted dialog with an empty field returns an empty password.
    if (dlg.exec() != QDialog::Accepted) {
        return std::nullopt;
    }
    return PasswordAnswer{field->text().toStdString(), rememberEnabled && remember->isChecked()};
}
