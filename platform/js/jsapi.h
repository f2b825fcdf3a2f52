// The script engine's public calls: contexts, evaluation, properties, strings, ArrayBuffers,
// pending exceptions and collection.
//
// Design. Objects live in a duktape heap, one heap per context: every JSObject* handed out is
// a small record of ours that keeps its duktape object reachable (through the heap stash) for
// as long as the record lives, and every property read or write goes to the duktape object, so
// script and native code see one object graph with script's own semantics: own properties in
// insertion order with integer keys first in ascending order, getters, arrays, ArrayBuffers.
// Strings are our own (JSString): Latin-1 when every character fits, two-byte otherwise, or a
// rope made by JS_ConcatStrings until something flattens it; they are converted when they cross
// into duktape and back. Numbers that native code stores as doubles keep that representation
// on the object they were stored on (a property set to DoubleValue(2.0) reads back as a double,
// not an int32, until script writes it), while numbers produced by script read as int32
// whenever they are whole and fit.
// Records and strings are freed only by a collection (JS_GC, XPConnect's GarbageCollect), which
// frees what no root reaches; duktape frees its objects by its own count and collector once no
// record and no script object refers to them.
//
// Errors. A call that fails answers false or null and, unless it was refused outright (wrong
// thread, an object of another context), leaves the exception pending on the context, exactly
// as script's throw would: script errors, getters that throw, exhausted heap ("out of memory").
//
// Bounds. Each context's heap has a size limit and each engine call a time limit for the script
// it runs (JSContextOptions); exceeding either is an ordinary script error, so neither runaway
// allocation nor a script that never ends can take the process or its main thread down. The
// time limit is checked between script instructions, so one long call of a built-in (a sort of
// millions of elements, a huge string join) runs to its end first and can overrun the limit by
// that call's length; callers that hand untrusted data to such built-ins bound its size.
//
// Threads. A context and everything made in it belong to the thread that made the context (the
// main thread): calls from other threads are refused with a log line. The bytes of an
// ArrayBuffer may be read and written on other threads while a root keeps the buffer alive and
// nobody detaches it. No locks.
#ifndef jsapi_h
#define jsapi_h

#include <cstddef>
#include <cstdint>

#include "jsRooting.h"
#include "jsValue.h"

// ---- Contexts ---------------------------------------------------------------------------------

// What JS_NewContext makes.
struct JSContextOptions {
  // Upper bound of the context's heap in bytes; an allocation beyond it fails as out-of-memory
  // inside script (a catchable error) instead of growing without bound. 0 takes the default,
  // 512 MiB.
  size_t maxHeapBytes = 0;
  // Longest time one engine call (an evaluation, a property read that runs a getter) may run
  // script, in milliseconds; script still running then is stopped with a RangeError, which
  // script cannot catch for good (the check fires again). 0 takes the default, 10 seconds.
  uint32_t maxRunMilliseconds = 0;
  // Whether the context has a current global. Without one, JS::CurrentGlobalOrNull answers
  // null and evaluation is refused; for code paths that must cope with no global.
  bool withGlobal = true;
};

// A new context with a fresh global object (the standard built-ins, nothing else), owned by the
// calling thread. Null when the heap cannot be made.
JSContext* JS_NewContext(const JSContextOptions& aOptions = JSContextOptions());
// Destroys a context and everything in it. Roots that outlive it read as their initial value;
// wrapped natives are released. Owner thread only.
void JS_DestroyContext(JSContext* aCx);

// The context's global object; null when it has none.
namespace JS {
JSObject* CurrentGlobalOrNull(JSContext* aCx);
}
JSObject* JS_GetGlobalForObject(JSContext* aCx, JSObject* aObject);

// Frees every string and object record that nothing roots, then lets duktape collect. Never run
// implicitly: callers choose the points where no unrooted pointer is held.
void JS_GC(JSContext* aCx);

// Counts of live string and object records, for tests of rooting.
struct JSGCThingCounts {
  size_t strings = 0;
  size_t objects = 0;
};
JSGCThingCounts JS_GetGCThingCounts(JSContext* aCx);

// Entering a request or a compartment has no meaning in this engine (one context, one global,
// one thread); the guards exist so that code written for the platform compiles unchanged.
class JSAutoRequest {
 public:
  explicit JSAutoRequest(JSContext*) {}
};
class JSAutoCompartment {
 public:
  JSAutoCompartment(JSContext*, JSObject*) {}
};
typedef JSAutoCompartment JSAutoRealm;
class JSAutoNullableCompartment {
 public:
  JSAutoNullableCompartment(JSContext*, JSObject*) {}
};

// ---- Evaluation ---------------------------------------------------------------------------------

enum JSVersion { JSVERSION_DEFAULT = 0, JSVERSION_UNKNOWN = -1, JSVERSION_LATEST = 185 };

namespace JS {

// How a script text is compiled: the file name and first line that error messages carry, and
// how 8-bit text is decoded (UTF-8 by default, ill-formed sequences becoming U+FFFD; with
// setUTF8(false) each byte is one Latin-1 character).
class ReadOnlyCompileOptions {
 public:
  const char* filename() const { return mFilename; }
  unsigned lineno() const { return mLineno; }
  bool utf8() const { return mUTF8; }
  JSVersion version() const { return mVersion; }

 protected:
  ReadOnlyCompileOptions() = default;
  const char* mFilename = nullptr;
  unsigned mLineno = 1;
  bool mUTF8 = true;
  JSVersion mVersion = JSVERSION_DEFAULT;
};

class CompileOptions : public ReadOnlyCompileOptions {
 public:
  explicit CompileOptions(JSContext*, JSVersion aVersion = JSVERSION_UNKNOWN) { mVersion = aVersion; }
  CompileOptions& setFileAndLine(const char* aFilename, unsigned aLineno) {
    mFilename = aFilename;
    mLineno = aLineno;
    return *this;
  }
  CompileOptions& setFile(const char* aFilename) {
    mFilename = aFilename;
    return *this;
  }
  CompileOptions& setUTF8(bool aUTF8) {
    mUTF8 = aUTF8;
    return *this;
  }
  CompileOptions& setVersion(JSVersion aVersion) {
    mVersion = aVersion;
    return *this;
  }
};

// Compiles aBytes as a global script and runs it in the context's current global; aResult gets
// its completion value (the value of the last expression statement, undefined when there is
// none). A text that does not compile (a SyntaxError) or that throws answers false with the
// error pending. A context without a global, or a text longer than 2^31 - 2 bytes, answers false
// with a pending error too.
bool Evaluate(JSContext* aCx, const ReadOnlyCompileOptions& aOptions, const char* aBytes, size_t aLength,
              MutableHandle<Value> aResult);
bool Evaluate(JSContext* aCx, const ReadOnlyCompileOptions& aOptions, const char16_t* aChars, size_t aLength,
              MutableHandle<Value> aResult);

}  // namespace JS

// ---- Pending exceptions -------------------------------------------------------------------------

void JS_SetPendingException(JSContext* aCx, JS::HandleValue aValue);
bool JS_IsExceptionPending(JSContext* aCx);
// Copies the pending exception into aValue and answers true; false (aValue untouched) when none
// is pending. The exception stays pending.
bool JS_GetPendingException(JSContext* aCx, JS::MutableHandleValue aValue);
void JS_ClearPendingException(JSContext* aCx);
// Makes the string "out of memory" the pending exception.
void JS_ReportOutOfMemory(JSContext* aCx);
// Makes a new Error with the printf-formatted message the pending exception.
void JS_ReportErrorASCII(JSContext* aCx, const char* aFormat, ...) __attribute__((format(printf, 2, 3)));
#define JS_ReportError JS_ReportErrorASCII

// ---- Objects and properties ---------------------------------------------------------------------

// Property attributes of JS_DefineProperty: enumerable, read-only, not deletable.
enum : unsigned {
  JSPROP_ENUMERATE = 0x01,
  JSPROP_READONLY = 0x02,
  JSPROP_PERMANENT = 0x04,
};

JSObject* JS_NewPlainObject(JSContext* aCx);
// A new array of aLength holes (length set, no elements).
JSObject* JS_NewArrayObject(JSContext* aCx, size_t aLength);

// Names given as const char* are Latin-1 (each byte one character), as the platform reads
// them; JS_GetUCProperty and kin take UTF-16.
bool JS_GetProperty(JSContext* aCx, JS::HandleObject aObject, const char* aName, JS::MutableHandleValue aResult);
bool JS_GetUCProperty(JSContext* aCx, JS::HandleObject aObject, const char16_t* aName, size_t aNameLength,
                      JS::MutableHandleValue aResult);
bool JS_GetPropertyById(JSContext* aCx, JS::HandleObject aObject, JS::HandleId aId, JS::MutableHandleValue aResult);
bool JS_GetElement(JSContext* aCx, JS::HandleObject aObject, uint32_t aIndex, JS::MutableHandleValue aResult);

// Writes and deletions follow script's strict mode: a read-only property, or deleting a
// permanent one, answers false with a TypeError pending.
bool JS_SetProperty(JSContext* aCx, JS::HandleObject aObject, const char* aName, JS::HandleValue aValue);
bool JS_SetUCProperty(JSContext* aCx, JS::HandleObject aObject, const char16_t* aName, size_t aNameLength,
                      JS::HandleValue aValue);
bool JS_SetPropertyById(JSContext* aCx, JS::HandleObject aObject, JS::HandleId aId, JS::HandleValue aValue);
bool JS_SetElement(JSContext* aCx, JS::HandleObject aObject, uint32_t aIndex, JS::HandleValue aValue);

// Defines an own data property with the JSPROP_* attributes (without JSPROP_READONLY it is
// writable, without JSPROP_PERMANENT configurable).
bool JS_DefineProperty(JSContext* aCx, JS::HandleObject aObject, const char* aName, JS::HandleValue aValue,
                       unsigned aAttrs);
bool JS_DefineProperty(JSContext* aCx, JS::HandleObject aObject, const char* aName, JS::HandleObject aValue,
                       unsigned aAttrs);
bool JS_DefineProperty(JSContext* aCx, JS::HandleObject aObject, const char* aName, JS::HandleString aValue,
                       unsigned aAttrs);
bool JS_DefineProperty(JSContext* aCx, JS::HandleObject aObject, const char* aName, int32_t aValue,
                       unsigned aAttrs);
bool JS_DefineProperty(JSContext* aCx, JS::HandleObject aObject, const char* aName, double aValue,
                       unsigned aAttrs);
bool JS_DefinePropertyById(JSContext* aCx, JS::HandleObject aObject, JS::HandleId aId, JS::HandleValue aValue,
                           unsigned aAttrs);
bool JS_DefineElement(JSContext* aCx, JS::HandleObject aObject, uint32_t aIndex, JS::HandleValue aValue,
                      unsigned aAttrs);

// *aFound tells whether the object or its prototype chain has the property.
bool JS_HasProperty(JSContext* aCx, JS::HandleObject aObject, const char* aName, bool* aFound);
bool JS_HasPropertyById(JSContext* aCx, JS::HandleObject aObject, JS::HandleId aId, bool* aFound);
bool JS_DeleteProperty(JSContext* aCx, JS::HandleObject aObject, const char* aName);
bool JS_DeletePropertyById(JSContext* aCx, JS::HandleObject aObject, JS::HandleId aId);

// The own enumerable string-keyed properties, in script's order (Object.keys): integer keys
// first in ascending order, then the other names in insertion order. Keys 0 to 2^31 - 1 in
// canonical form come back as integer ids, all others as string ids.
bool JS_Enumerate(JSContext* aCx, JS::HandleObject aObject, JS::MutableHandle<JS::IdVector> aProps);

bool JS_IsArrayObject(JSContext* aCx, JS::HandleObject aObject, bool* aIsArray);
bool JS_IsArrayObject(JSContext* aCx, JS::HandleValue aValue, bool* aIsArray);
bool JS_IsArrayObject(JSContext* aCx, JS::HandleObject aObject);
// The "length" property as script's ToUint32 gives it.
bool JS_GetArrayLength(JSContext* aCx, JS::HandleObject aObject, uint32_t* aLength);
bool JS_SetArrayLength(JSContext* aCx, JS::HandleObject aObject, uint32_t aLength);

// Whether the object can be called (a function).
bool JS_ObjectIsFunction(JSContext* aCx, JSObject* aObject);

// ---- Ids ---------------------------------------------------------------------------------------

// An integer id becomes an int32 value, a string id its string.
bool JS_IdToValue(JSContext* aCx, jsid aId, JS::MutableHandleValue aResult);
// A string or number value becomes the id script would use for it ("7" and 7 give the integer
// id 7); other values are converted with ToString first.
bool JS_ValueToId(JSContext* aCx, JS::HandleValue aValue, JS::MutableHandleId aId);
bool JS_StringToId(JSContext* aCx, JS::HandleString aString, JS::MutableHandleId aId);

// ---- Strings -----------------------------------------------------------------------------------

// Longest string in characters; making a longer one fails as out-of-memory.
constexpr size_t JS_MAX_STRING_LENGTH = (size_t(1) << 30) - 2;

// aChars are Latin-1 (each byte one character).
JSString* JS_NewStringCopyN(JSContext* aCx, const char* aChars, size_t aLength);
JSString* JS_NewStringCopyZ(JSContext* aCx, const char* aChars);
// aChars are UTF-8; ill-formed sequences become U+FFFD.
JSString* JS_NewStringCopyUTF8N(JSContext* aCx, const char* aChars, size_t aLength);
JSString* JS_NewStringCopyUTF8Z(JSContext* aCx, const char* aChars);
// UTF-16; stored as Latin-1 when every unit is below 0x100.
JSString* JS_NewUCStringCopyN(JSContext* aCx, const char16_t* aChars, size_t aLength);
JSString* JS_NewUCStringCopyZ(JSContext* aCx, const char16_t* aChars);
JSString* JS_GetEmptyString(JSContext* aCx);
// A rope of the two strings (or the other string when one is empty); nothing is copied until
// something needs the characters.
JSString* JS_ConcatStrings(JSContext* aCx, JS::HandleString aLeft, JS::HandleString aRight);

size_t JS_GetStringLength(JSString* aString);
// A rope's answer is that of its characters once flattened.
bool JS_StringHasLatin1Chars(JSString* aString);
bool JS_StringIsLinear(JSString* aString);
#define JS_StringIsFlat JS_StringIsLinear
// Flattens a rope in place (the same JSString becomes linear); null when the characters cannot
// be had (out of memory, pending).
JSLinearString* JS_EnsureLinearString(JSContext* aCx, JSString* aString);
JSFlatString* JS_FlattenString(JSContext* aCx, JSString* aString);
inline JSString* JS_FORGET_STRING_FLATNESS(JSFlatString* aString) { return aString; }
inline JSFlatString* JS_ASSERT_STRING_IS_FLAT(JSString* aString) { return aString; }

// The characters of a string in its storage, flattening a rope first; null when the storage is
// the other width or the rope cannot be flattened. Valid until the string is collected.
const JS::Latin1Char* JS_GetLatin1StringCharsAndLength(JSContext* aCx, const JS::AutoRequireNoGC& aNoGC,
                                                       JSString* aString, size_t* aLength);
const char16_t* JS_GetTwoByteStringCharsAndLength(JSContext* aCx, const JS::AutoRequireNoGC& aNoGC,
                                                   JSString* aString, size_t* aLength);
// The same for a string known to be linear; null for a rope.
const JS::Latin1Char* JS_GetLatin1LinearStringChars(const JS::AutoRequireNoGC& aNoGC, JSLinearString* aString);
const char16_t* JS_GetTwoByteLinearStringChars(const JS::AutoRequireNoGC& aNoGC, JSLinearString* aString);
size_t JS_GetLinearStringLength(JSLinearString* aString);
#define JS_GetLatin1FlatStringChars JS_GetLatin1LinearStringChars
#define JS_GetTwoByteFlatStringChars JS_GetTwoByteLinearStringChars
#define JS_GetFlatStringLength JS_GetLinearStringLength
// One character; false (pending error) for an index past the end.
bool JS_GetStringCharAt(JSContext* aCx, JSString* aString, size_t aIndex, char16_t* aResult);
// Compares the characters with an ASCII text.
bool JS_StringEqualsAscii(JSContext* aCx, JSString* aString, const char* aAscii, bool* aMatch);
bool JS_CompareStrings(JSContext* aCx, JSString* aLeft, JSString* aRight, int32_t* aResult);

namespace JS {
// Script's ToString of any value (an object's own toString runs); null with the error pending
// when it throws.
JSString* ToString(JSContext* aCx, HandleValue aValue);
}

// ---- ArrayBuffers --------------------------------------------------------------------------------

// Largest ArrayBuffer in bytes.
constexpr size_t JS_MAX_ARRAYBUFFER_LENGTH = size_t(INT32_MAX);

// A new zero-filled ArrayBuffer of aByteLength bytes whose memory stays in place for its whole
// life (safe to fill from another thread while rooted); null with "out of memory" pending when
// it cannot be had or aByteLength is above JS_MAX_ARRAYBUFFER_LENGTH.
JSObject* JS_NewArrayBuffer(JSContext* aCx, uint32_t aByteLength);
bool JS_IsArrayBufferObject(JSObject* aObject);
// 0 for a detached buffer and for anything that is not an ArrayBuffer.
uint32_t JS_GetArrayBufferByteLength(JSObject* aObject);
// The bytes in place; null for a detached or empty buffer and for anything that is not an
// ArrayBuffer. *aIsSharedMemory is always false here (there is no shared memory in this
// engine). Valid while the buffer is alive and not detached.
uint8_t* JS_GetArrayBufferData(JSObject* aObject, bool* aIsSharedMemory,
                               const JS::AutoRequireNoGC& aNoGC = JS::AutoCheckCannotGC());
// Detaches: the memory of a buffer made by JS_NewArrayBuffer is freed and every view of it in
// script sees no bytes; for a buffer made by script the engine can only forget the bytes, so
// native callers see it detached while script still sees its bytes. False (pending error) for
// what is not an ArrayBuffer.
bool JS_DetachArrayBuffer(JSContext* aCx, JS::HandleObject aObject);
bool JS_IsDetachedArrayBufferObject(JSObject* aObject);
// Typed arrays and DataViews.
bool JS_IsArrayBufferViewObject(JSObject* aObject);
uint32_t JS_GetArrayBufferViewByteLength(JSObject* aObject);
uint8_t* JS_GetArrayBufferViewData(JSObject* aObject, bool* aIsSharedMemory,
                                   const JS::AutoRequireNoGC& aNoGC = JS::AutoCheckCannotGC());

namespace JS {
inline JSObject* NewArrayBuffer(JSContext* aCx, size_t aByteLength) {
  return aByteLength > JS_MAX_ARRAYBUFFER_LENGTH ? JS_NewArrayBuffer(aCx, UINT32_MAX)
                                                 : JS_NewArrayBuffer(aCx, uint32_t(aByteLength));
}
inline bool IsArrayBufferObject(JSObject* aObject) { return JS_IsArrayBufferObject(aObject); }
inline size_t GetArrayBufferByteLength(JSObject* aObject) { return JS_GetArrayBufferByteLength(aObject); }
inline uint8_t* GetArrayBufferData(JSObject* aObject, bool* aIsSharedMemory, const AutoRequireNoGC& aNoGC) {
  return JS_GetArrayBufferData(aObject, aIsSharedMemory, aNoGC);
}
inline bool DetachArrayBuffer(JSContext* aCx, HandleObject aObject) { return JS_DetachArrayBuffer(aCx, aObject); }
inline bool IsDetachedArrayBufferObject(JSObject* aObject) { return JS_IsDetachedArrayBufferObject(aObject); }
}  // namespace JS

#endif
