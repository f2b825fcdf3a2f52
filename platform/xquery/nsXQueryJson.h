// The JSON writer of the engine's answers, and the check of JSON objects that descriptions
// carry as text.
#ifndef nsXQueryJson_h
#define nsXQueryJson_h

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

// Writes one JSON value into a text of its own; strings are UTF-8, escaped as JSON needs.
// Names follow the SAX writers (Key, String, StartObject...) so answer code reads as such.
// One thread at a time.
class nsXQueryJsonWriter {
 public:
  nsXQueryJsonWriter();
  ~nsXQueryJsonWriter();
  nsXQueryJsonWriter(const nsXQueryJsonWriter&) = delete;
  nsXQueryJsonWriter& operator=(const nsXQueryJsonWriter&) = delete;

  void StartObject();
  void EndObject();
  void StartArray();
  void EndArray();
  void Key(std::string_view aKey);
  void String(std::string_view aText);
  void Bool(bool aValue);
  void Uint64(uint64_t aValue);
  void Int64(int64_t aValue);
  void Double(double aValue);
  // Writes a JSON object given as text, when it is one; false (nothing written) otherwise.
  bool Object(std::string_view aText);

  // The text written so far; the writer starts again empty.
  std::string Take();

 private:
  struct State;
  std::unique_ptr<State> mState;
};

#endif
