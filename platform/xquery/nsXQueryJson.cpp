// The JSON writer, on rapidjson. This file is rapidjson's only user in the area: its stack
// offsets a null pointer on first use, which the undefined-behaviour sanitizer stops on, so the
// sanitizer build drops that one check here (area.cmake).
#include "nsXQueryJson.h"

#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

struct nsXQueryJsonWriter::State {
  rapidjson::StringBuffer mBuffer;
  rapidjson::Writer<rapidjson::StringBuffer> mWriter{mBuffer};
};

nsXQueryJsonWriter::nsXQueryJsonWriter() : mState(std::make_unique<State>()) {}
nsXQueryJsonWriter::~nsXQueryJsonWriter() = default;

void nsXQueryJsonWriter::StartObject() { mState->mWriter.StartObject(); }
void nsXQueryJsonWriter::EndObject() { mState->mWriter.EndObject(); }
void nsXQueryJsonWriter::StartArray() { mState->mWriter.StartArray(); }
void nsXQueryJsonWriter::EndArray() { mState->mWriter.EndArray(); }
void nsXQueryJsonWriter::Key(std::string_view aKey) {
  mState->mWriter.Key(aKey.data(), rapidjson::SizeType(aKey.size()));
}
void nsXQueryJsonWriter::String(std::string_view aText) {
  mState->mWriter.String(aText.data(), rapidjson::SizeType(aText.size()));
}
void nsXQueryJsonWriter::Bool(bool aValue) { mState->mWriter.Bool(aValue); }
void nsXQueryJsonWriter::Uint64(uint64_t aValue) { mState->mWriter.Uint64(aValue); }
void nsXQueryJsonWriter::Int64(int64_t aValue) { mState->mWriter.Int64(aValue); }
void nsXQueryJsonWriter::Double(double aValue) { mState->mWriter.Double(aValue); }

bool nsXQueryJsonWriter::Object(std::string_view aText) {
  rapidjson::Document document;
  // Deep nesting is refused by the parser's own limit of the iterative parse.
  document.Parse<rapidjson::kParseIterativeFlag>(aText.data(), aText.size());
  if (document.HasParseError() || !document.IsObject()) return false;
  document.Accept(mState->mWriter);
  return true;
}

std::string nsXQueryJsonWriter::Take() {
  std::string text(mState->mBuffer.GetString(), mState->mBuffer.GetSize());
  mState = std::make_unique<State>();
  return text;
}
