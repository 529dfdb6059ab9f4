// The password prompt a frame hands to the engine factory: a key the user
// asked to remember, then the configured default passwords, then the user.
//
// Threading: UI thread only (it may show a dialog).
#pragma once

#include <QString>
#include <optional>
#include <string>

#include "engines/DocEngine.h"

class QWidget;

class FramePasswordUI : public PasswordUI {
  public:
    FramePasswordUI(QWidget* parent, std::string path) : parent_(parent), path_(std::move(path)) {}
    std::optional<std::string> GetPassword(const std::string& fileName, const uint8_t fileDigest[16],
                                           uint8_t decryptionKey[32], bool* saveKey) override;
    // The user cancelled the dialog (as opposed to a damaged file).
    bool Cancelled() const { return cancelled_; }

  private:
    QWidget* parent_;
    std::string path_;
    size_t defaultsTried_ = 0;
    bool keyTried_ = false;
    bool cancelled_ = false;
};

// Decodes a remembered key ("%02x" of the 16-byte file digest and the
// 32-byte key); false when it is malformed or belongs to another file.
bool DecodeRememberedKey(const std::string& hex, const uint8_t fileDigest[16], uint8_t key[32]);

// The dialog itself: none on Cancel.
struct PasswordAnswer;
std::optional<PasswordAnswer> ShowPasswordDialog(QWidget* parent, const QString& fileName,
                                                 bool rememberEnabled);
