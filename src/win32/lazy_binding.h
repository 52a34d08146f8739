// The functions that the Windows-call table finds in their DLL on first use (the spooler's, GDI's
// printing and BCrypt's). For tests: one of them looked up in another DLL or under another export
// name for a scope, so that a DLL or function that cannot be had shows its failure path; what was
// found before is forgotten for the scope and put back afterwards.
#pragma once

namespace pelvorn::win {

class ScopedBinding {
 public:
  // function: the name of the Windows function (for example "EnumPrintersW"); an unknown name
  // changes nothing.
  ScopedBinding(const char* function, const char16_t* dll, const char* export_name);
  ~ScopedBinding();
  ScopedBinding(const ScopedBinding&) = delete;
  ScopedBinding& operator=(const ScopedBinding&) = delete;
  bool bound() const { return binding_ != nullptr; }

 private:
  void* binding_ = nullptr;
  const char16_t* saved_dll_ = nullptr;
  const char* saved_export_ = nullptr;
  void* saved_found_ = nullptr;
};

}  // namespace pelvorn::win
