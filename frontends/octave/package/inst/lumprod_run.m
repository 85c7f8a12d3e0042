## -*- texinfo -*-
## @deftypefn {} {@var{Z} =} lumprod_run (@var{X}, @var{Y})
## The block @code{lumprod} on @var{X}, m-by-p, and @var{Y}, p-by-n, or
## m-by-p-by-T and p-by-n-by-T arrays of T steps: the m-by-n(-by-T) product
## of each step, its sums starting from +0.
##
## The same as @code{lumblocks_run ("lumprod", [m p n], X, Y)}, with the
## output shaped as matrices.
##
## @example
## Z = lumprod_run ([1 2 3; 4 5 6], [7 8; 9 10; 11 12])
## @end example
## @seealso{lumblocks_run, lumfactor_run, lumpseudo_run, lumprod}
## @end deftypefn
function Z = lumprod_run (X, Y)
  if (nargin != 2)
    print_usage ();
  endif
  [m, p, T] = size (X);
  if (size (Y, 1) != p)
    error ("lumblocks:input", "lumprod_run: X has %d column(s), Y %d row(s)", p, size (Y, 1));
  endif
  n = size (Y, 2);
  Z = reshape (lumblocks_run ("lumprod", [m p n], X, Y), m, n, T);
endfunction

%!test
%! Z = lumprod_run ([1 2 3; 4 5 6], [7 8; 9 10; 11 12]);
%! assert (Z, [58 64; 139 154]);
%! Z = lumprod_run (cat (3, eye (2), 2 * eye (2)), cat (3, [1 2; 3 4], [1 2; 3 4]));
%! assert (Z, cat (3, [1 2; 3 4], [2 4; 6 8]));

%!error <X has 2 column\(s\), Y 3 row\(s\)> lumprod_run (ones (2), ones (3))

%!demo
%! Z = lumprod_run ([1 2 3; 4 5 6], [7 8; 9 10; 11 12])
