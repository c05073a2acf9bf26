#!/usr/bin/perl
# Reads a Wine trace (WINEDEBUG=trace+file) and fails when a path of 260 UTF-16 units or more
# reached a Win32 file function without the "\\?\" (or "\??\") prefix. Wine shortens long
# strings in its trace and marks them with "..."; every shortened one is longer than 260.
use strict;
use warnings;

my $calls = qr/CreateFileW|FindFirstFileExW|GetFileAttributesExW|GetFileAttributesW|
               SetFileAttributesW|CreateDirectoryW|CreateDirectoryExW|RemoveDirectoryW|DeleteFileW|
               CopyFileExW|CopyFile2|MoveFileWithProgressW|MoveFileExW|ReplaceFileW|
               CreateHardLinkW|CreateSymbolicLinkW|GetLongPathNameW|GetShortPathNameW/x;
my ($long, $bad, $checked) = (0, 0, 0);
while (my $line = <>) {
    next unless $line =~ /:trace:file:($calls)\s/;
    my $call = $1;
    ++$checked;
    while ($line =~ /L"((?:[^"\\]|\\.)*)"(\.\.\.)?/g) {
        my ($raw, $cut) = ($1, $2);
        my $text = $raw;
        $text =~ s/\\x\{?[0-9a-fA-F]+\}?/?/g;
        $text =~ s/\\(.)/$1/g;
        next unless $cut || length($text) >= 260;
        ++$long;
        next if $text =~ /^\\\\\?\\/ || $text =~ /^\\\?\?\\/;
        ++$bad;
        print STDERR "unprefixed long path in $call: ", substr($text, 0, 120), "...\n"
            if $bad <= 20;
    }
}
print "Win32 file calls: $checked, long paths: $long, unprefixed: $bad\n";
exit 2 if $checked == 0 || $long == 0; # the trace saw nothing: the check proves nothing
exit($bad ? 1 : 0);
