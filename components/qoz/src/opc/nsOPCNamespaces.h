// The namespaces and types of Office Open XML packages.
#ifndef nsOPCNamespaces_h
#define nsOPCNamespaces_h

#define NS_OPC_CONTENT_TYPES_NAMESPACE "http://schemas.openxmlformats.org/package/2006/content-types"
#define NS_OPC_RELATIONSHIPS_NAMESPACE "http://schemas.openxmlformats.org/package/2006/relationships"
#define NS_OPC_CORE_PROPERTIES_RELATIONSHIP_TYPE NS_OPC_RELATIONSHIPS_NAMESPACE "/metadata/core-properties"
#define NS_OPC_RELATIONSHIPS_CONTENT_TYPE "application/vnd.openxmlformats-package.relationships+xml"
// Where namespace declarations live.
#define NS_XMLNS_NAMESPACE "http://www.w3.org/2000/xmlns/"
// The XML declaration every written part starts with.
#define NS_OPC_XML_DECLARATION_DATA "version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\""

#endif
