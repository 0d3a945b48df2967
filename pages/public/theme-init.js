// Runs before the first paint so a dark-theme user never sees a white frame, and
// the page's font stack is the platform's from the first text on (index.css).
// Kept as a file of its own: the content security policy admits no inline script.
(function () {
  if (/Linux/.test(navigator.platform) && !/Android/.test(navigator.userAgent)) {
    document.documentElement.classList.add('linux');
  }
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
