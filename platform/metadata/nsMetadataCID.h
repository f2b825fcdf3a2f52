// Class IDs and contract IDs of the metadata area's components.
#ifndef nsMetadataCID_h
#define nsMetadataCID_h

// {0b2a8645-34a0-4498-a36e-525e64102457}
#define NS_METADATAFILEFACTORY_CID \
  {0x0b2a8645, 0x34a0, 0x4498, {0xa3, 0x6e, 0x52, 0x5e, 0x64, 0x10, 0x24, 0x57}}
#define NS_METADATAFILEFACTORY_CONTRACTID "@talvo/metadata/metadataFileFactory;1"

// {90119d69-90ec-4d5d-b848-f9843c23a2de}
#define NS_METADATABLOB_CID \
  {0x90119d69, 0x90ec, 0x4d5d, {0xb8, 0x48, 0xf9, 0x84, 0x3c, 0x23, 0xa2, 0xde}}
#define NS_METADATABLOB_CONTRACTID "@talvo/metadata/metadataBlob;1"

// {feeff623-ce65-48d3-856d-fcd92444941d}
#define NS_METADATAXMPMETA_CID \
  {0xfeeff623, 0xce65, 0x48d3, {0x85, 0x6d, 0xfc, 0xd9, 0x24, 0x44, 0x94, 0x1d}}
#define NS_METADATAXMPMETA_CONTRACTID "@talvo/metadataxmpmeta;1"

// {98349d65-14c2-4f84-978e-ef73d0066c6f}
#define NS_METADATAXMPITERATOR_CID \
  {0x98349d65, 0x14c2, 0x4f84, {0x97, 0x8e, 0xef, 0x73, 0xd0, 0x06, 0x6c, 0x6f}}
#define NS_METADATAXMPITERATOR_CONTRACTID "@talvo/metadataxmpiterator;1"

// {de1d57cf-e40c-4385-89fb-96bcbc1c7878}
#define NS_METADATAXMPUTIL_CID \
  {0xde1d57cf, 0xe40c, 0x4385, {0x89, 0xfb, 0x96, 0xbc, 0xbc, 0x1c, 0x78, 0x78}}
#define NS_METADATAXMPUTIL_CONTRACTID "@talvo/metadataxmputil;1"

// The namespaces of the vocabulary that descriptions carry (docs/metadata-vocabulary.md),
// registered with these prefixes when the area loads.
#define NS_METADATA_IM_NAMESPACE "ns.talvo.metadata"
#define NS_METADATA_DCTERMS_NAMESPACE "http://purl.org/dc/terms/"

#endif
