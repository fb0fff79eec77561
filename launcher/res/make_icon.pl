#!/usr/bin/perl
# Writes kvphone.ico: a blue disc with a white handset bar, at 16x16 and 32x32,
# 32 bits per pixel. Run from this folder: perl make_icon.pl
use strict;
use warnings;

sub image {
    my ($n) = @_;
    my ($c, $r) = (($n - 1) / 2, $n / 2 - 0.5);
    my ($xor, $and) = ('', '');
    for my $row (reverse 0 .. $n - 1) {            # bitmaps run bottom-up
        my @mask = (0) x $n;
        for my $x (0 .. $n - 1) {
            my $d = sqrt(($x - $c)**2 + ($row - $c)**2);
            my @bgra = (0, 0, 0, 0);
            if ($d <= $r) {
                @bgra = (0xC8, 0x6E, 0x1E, 0xFF);  # blue disc
                my ($dx, $dy) = (abs($x - $c), abs($row - $c));
                # handset: a white bar with a cup at each end
                if (($dy <= $n / 10 && $dx <= $n * 0.3)
                    || ($dx >= $n * 0.2 && $dx <= $n * 0.32 && $row - $c >= -$n * 0.05
                        && $row - $c <= $n * 0.2)) {
                    @bgra = (0xFF, 0xFF, 0xFF, 0xFF);
                }
            } else {
                $mask[$x] = 1;
            }
            $xor .= pack('C4', @bgra);
        }
        my $bits = join('', @mask);
        $bits .= '0' x ((32 - length($bits) % 32) % 32);
        $and .= pack('B*', $bits);
    }
    my $header = pack('VVVvvVVVVVV', 40, $n, 2 * $n, 1, 32, 0, length($xor) + length($and), 0, 0, 0, 0);
    return $header . $xor . $and;
}

my @sizes = (16, 32);
my @images = map { image($_) } @sizes;
my $data = pack('vvv', 0, 1, scalar @sizes);
my $offset = 6 + 16 * @sizes;
for my $i (0 .. $#sizes) {
    $data .= pack('CCCCvvVV', $sizes[$i], $sizes[$i], 0, 0, 1, 32, length($images[$i]), $offset);
    $offset += length($images[$i]);
}
$data .= join('', @images);
open(my $out, '>:raw', 'kvphone.ico') or die "kvphone.ico: $!";
print $out $data;
close($out);
