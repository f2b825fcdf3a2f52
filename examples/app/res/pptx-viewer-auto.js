// The window's "PptxViewer" global: what a page needs to show a presentation that
// pptxHandler.open reported as loaded. Evaluated once per window; its value is the last
// expression below.
(function () {
  "use strict";

  // The manifest text of a token (token.getManifest("")) as an object.
  function parseManifest(text) {
    var manifest = JSON.parse(text);
    if (!manifest || typeof manifest.baseUrl !== "string" || !Array.isArray(manifest.slides)) {
      throw new Error("not a presentation manifest");
    }
    return manifest;
  }

  // The locations of the slides, in show order.
  function slideUrls(text) {
    return parseManifest(text).slides.map(function (slide) { return slide.url; });
  }

  // Width over height of the slides; 0 when the deck does not say.
  function aspectRatio(text) {
    var size = parseManifest(text).slideSize;
    return size && size.cy > 0 ? size.cx / size.cy : 0;
  }

  // Pixel size of a slide shown at most maxWidth wide and maxHeight high.
  function fit(text, maxWidth, maxHeight) {
    var ratio = aspectRatio(text);
    if (!(ratio > 0)) return { width: maxWidth, height: maxHeight };
    var width = Math.min(maxWidth, Math.round(maxHeight * ratio));
    return { width: width, height: Math.round(width / ratio) };
  }

  return { parseManifest: parseManifest, slideUrls: slideUrls, aspectRatio: aspectRatio, fit: fit };
})();
