// Runs before the first paint so a dark-theme user never sees a white frame.
// Kept as a file of its own: the content security policy admits no inline script.
(function () {
  try {
    var theme = localStorage.getItem('brisklist-theme');
    var dark =
      theme === 'dark' ||
      (theme === 'system' && window.matchMedia('(prefers-color-scheme: dark)').matches);
    if (dark) document.documentElement.classList.add('dark');
  } catch (e) {
    // Storage unavailable: stay light.
  }
})();
