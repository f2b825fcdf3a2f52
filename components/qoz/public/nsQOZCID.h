// Class IDs and contract IDs of the qoz component library.
#ifndef nsQOZCID_h
#define nsQOZCID_h

// "@talvo/qoz/qozdocument;1": nsQOZDocument, a new object per creation.
#define NS_QOZDOCUMENT_CONTRACTID "@talvo/qoz/qozdocument;1"
#define NS_QOZDOCUMENT_CID \
  {0x8ef16ec0, 0x2ab3, 0x43ee, {0x9e, 0x7c, 0x96, 0x63, 0x4a, 0xdc, 0x8b, 0xb2}}

// "@talvo/qozfilesystem;1": nsQOZFileSystem, a new object per creation.
#define NS_QOZFILESYSTEM_CONTRACTID "@talvo/qozfilesystem;1"
#define NS_QOZFILESYSTEM_CID \
  {0x40c293a4, 0x98d6, 0x47c0, {0xac, 0x56, 0x06, 0xc5, 0x53, 0x5d, 0xad, 0xdc}}

// "@talvo/bytearrayoutputstream;1": nsByteArrayOutputStream, a new object per creation. Its
// class ID equals its interface ID.
#define NS_BYTEARRAYOUTPUTSTREAM_CONTRACTID "@talvo/bytearrayoutputstream;1"
#define NS_BYTEARRAYOUTPUTSTREAM_CID \
  {0xf60edfbe, 0x34fa, 0x476d, {0x9f, 0xd2, 0x84, 0x69, 0x55, 0xcc, 0xe7, 0xbb}}

// "@talvo/qoz/hslfslideshow;1": nsHSLFSlideShow, a new object per creation.
#define NS_HSLFSLIDESHOW_CONTRACTID "@talvo/qoz/hslfslideshow;1"
#define NS_HSLFSLIDESHOW_CID \
  {0x6f5415b4, 0x79e2, 0x40f5, {0x81, 0x4c, 0xc2, 0x69, 0x57, 0x44, 0xad, 0x4e}}

// The document streams are made only by a file system; these are the class IDs their class
// information reports (the output stream's equals its interface ID).
#define NS_QOZDOCUMENTINPUTSTREAM_CID \
  {0xf992609e, 0xdbd4, 0x4e62, {0x9d, 0x9b, 0x8b, 0xb7, 0x01, 0xf6, 0xaa, 0x60}}
#define NS_QOZDOCUMENTOUTPUTSTREAM_CID \
  {0x5a12a4d1, 0x802d, 0x4138, {0xb4, 0xd6, 0x00, 0x57, 0x93, 0x16, 0xcc, 0xfe}}

// OPC packages: a new object per creation.
#define NS_OPCPACKAGERELATIONSHIP_CONTRACTID "@talvo/opcpackagerelationship;1"
#define NS_OPCPACKAGERELATIONSHIP_CID \
  {0xdcaa2e45, 0x9746, 0x4446, {0x9e, 0x4c, 0xad, 0xaa, 0x63, 0x7e, 0x19, 0x72}}
#define NS_OPCPACKAGEPART_CONTRACTID "@talvo/opcpackagepart;1"
#define NS_OPCPACKAGEPART_CID \
  {0x61679ec9, 0x345c, 0x46cf, {0x8e, 0x86, 0xc3, 0x6b, 0xfc, 0x0a, 0xc8, 0x8a}}
#define NS_OPCPACKAGE_CONTRACTID "@talvo/opcpackage;1"
#define NS_OPCPACKAGE_CID \
  {0x0d84d277, 0x5f6c, 0x4fd8, {0xa1, 0x36, 0x0a, 0x36, 0x10, 0xed, 0x0c, 0xef}}

#endif
