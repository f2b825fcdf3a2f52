// Marks the slide as shown once the page has loaded.
document.addEventListener("DOMContentLoaded", function () {
  document.body.setAttribute("data-shown", "true");
});
