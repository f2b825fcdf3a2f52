// Class IDs and contract IDs of the pptx component library.
#ifndef nsPptxCID_h
#define nsPptxCID_h

// The "pptx" scheme's protocol handler, a service that forwards to the presentation back end.
#define NS_PPTXPROTOCOLHANDLER_CONTRACTID "@talvo/network/protocol;1?name=pptx"
#define NS_PPTXPROTOCOLHANDLER_CID \
  {0x03a9b2e8, 0x6c23, 0x4087, {0xb6, 0x22, 0x4a, 0x17, 0xda, 0x2e, 0x43, 0xa4}}

// nsPptxHandler, a service; the global "pptxHandler".
#define NS_PPTXHANDLER_CONTRACTID "@talvo/pptx/handler;1"
#define NS_PPTXHANDLER_CID \
  {0x7b180c9d, 0xcde3, 0x43ce, {0xbe, 0xa2, 0xa6, 0xf9, 0x3c, 0x8b, 0x8b, 0x2b}}

// nsPptxViewer, a new object per creation; the global "PptxViewer".
#define NS_PPTXVIEWER_CONTRACTID "@talvo/pptx/viewer;1"
#define NS_PPTXVIEWER_CID \
  {0xcea828eb, 0xf34c, 0x4a01, {0xb4, 0x74, 0xff, 0xca, 0x4f, 0xc6, 0x26, 0x7c}}

// Made only by the handler; the class IDs their class information reports.
#define NS_PPTXHANDLERTOKEN_CID \
  {0xc67ec4f3, 0x1a86, 0x4662, {0x96, 0x7f, 0x5a, 0x9c, 0xf3, 0xf2, 0xed, 0xec}}
#define NS_PPTXHANDLEREVENT_CID \
  {0x4fdd2b3f, 0xe4c7, 0x40e9, {0xbc, 0xa4, 0xe1, 0xbf, 0x4f, 0x41, 0x31, 0xb0}}

#endif
