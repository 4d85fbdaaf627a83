// The password obfuscation facade: turns a password into its obfuscated text (base64 of an
// obscured container) and back. The only part of the library the programs call.
#pragma once

#include <memory>
#include <string>

#include "obfuscation/obscurity/obscurity.h"

namespace Obscurity {

class Obfuscation {
 public:
  Obfuscation();
  virtual ~Obfuscation();
  Obfuscation(const Obfuscation&) = delete;
  Obfuscation& operator=(const Obfuscation&) = delete;

  // The narrow string's bytes.
  void Obscure(const std::string& plain, std::string& obfuscated);
  // The wide string's UTF-16LE code units.
  void Obscure(const std::wstring& plain, std::string& obfuscated);
  void Obscure(const std::wstring& plain, std::wstring& obfuscated);

  // Characters outside the base64 alphabet and "=" are ignored in the obfuscated text.
  void Reveal(std::string obfuscated, std::string& plain);
  // The revealed bytes read as UTF-16LE code units; an odd last byte is dropped.
  void Reveal(std::string obfuscated, std::wstring& plain);
  void Reveal(const std::wstring& obfuscated, std::wstring& plain);

 private:
  std::unique_ptr<IObscurity> obscurity;
};

}  // namespace Obscurity
