## -*- texinfo -*-
## @deftypefn  {} {@var{Z} =} lumpseudo_run (@var{X})
## @deftypefnx {} {@var{Z} =} lumpseudo_run (@var{X}, @var{tol})
## The block @code{lumpseudo} on @var{X}, an m-by-n matrix or an
## m-by-n-by-T array of T steps: the n-by-m(-by-T) pseudo-inverse of each
## step, inverting only the singular values above
## ((@var{tol} * w_max) * max (m, n)) * 2^-52, w_max the largest singular
## value. @var{tol} is 1 when not given, which gives the cut-off of
## Octave's @code{pinv}.
##
## The same as @code{lumblocks_run ("lumpseudo", @{[m n], tol@}, X)}, with
## the output shaped as matrices.
##
## @example
## Z = lumpseudo_run ([1 2; 3 4; 5 6])
## @end example
## @seealso{lumblocks_run, lumfactor_run, lumprod_run, lumpseudo}
## @end deftypefn
function Z = lumpseudo_run (X, tol = 1)
  if (nargin < 1 || nargin > 2)
    print_usage ();
  endif
  [m, n, T] = size (X);
  Z = reshape (lumblocks_run ("lumpseudo", {[m n], tol}, X), n, m, T);
endfunction

%!test
%! X = cat (3, [1 2; 3 4; 5 6], [1 0; 0 0; 0 0]);
%! Z = lumpseudo_run (X);
%! assert (size (Z), [2 3 2]);
%! assert (Z(:, :, 1), pinv (X(:, :, 1)), 1e-14);
%! assert (Z(:, :, 2), [1 0 0; 0 0 0]);
%! assert (lumpseudo_run ([1 0; 0 1], Inf), zeros (2));

%!demo
%! ## The least-squares solution of A*x = b.
%! A = [1 1; 1 2; 1 3; 1 4]; b = [6; 5; 7; 10];
%! x = lumpseudo_run (A) * b
