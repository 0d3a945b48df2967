# Where the WebDAV client's built-in root certificates come from, under a system
# root ("" for the build machine itself; the tests pass a fake one).
#
# Debian's copy of the Mozilla root program's list keeps only the authorities
# trusted to identify web servers, one file each. The merged /etc/ssl/certs
# bundle is not used: it also carries whatever the machine's administrator added
# (/usr/local/share/ca-certificates) and leaves out what they deselected, and
# none of that may ship inside the program.
function(brisklist_roots_folder out system_root)
  set(${out} "${system_root}/usr/share/ca-certificates/mozilla" PARENT_SCOPE)
endfunction()
