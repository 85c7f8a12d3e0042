## -*- texinfo -*-
## @deftypefn {} {[@var{U}, @var{S}, @var{V}] =} lumfactor_run (@var{X})
## The block @code{lumfactor} on @var{X}, an m-by-n matrix or an m-by-n-by-T
## array of T steps: the thin singular value decomposition X = U*S*V' of
## each step, with k = min (m, n). @var{U} is m-by-k-by-T, @var{S}
## k-by-k-by-T (only the diagonal written: the singular values, in the
## order the diagonalisation leaves them) and @var{V} n-by-k-by-T.
##
## The same as @code{lumblocks_run ("lumfactor", [m n], X)}, with the
## outputs shaped as matrices.
##
## @example
## [U, S, V] = lumfactor_run ([1 2; 3 4; 5 6])
## @end example
## @seealso{lumblocks_run, lumpseudo_run, lumprod_run, lumfactor}
## @end deftypefn
function [U, S, V] = lumfactor_run (X)
  if (nargin != 1)
    print_usage ();
  endif
  [m, n, T] = size (X);
  k = min (m, n);
  [U, S, V] = lumblocks_run ("lumfactor", [m n], X);
  U = reshape (U, m, k, T);
  S = reshape (S, k, k, T);
  V = reshape (V, n, k, T);
endfunction

%!test
%! X = cat (3, [3 0; 0 -2; 0 0], [1 2; 3 4; 5 6]);
%! [U, S, V] = lumfactor_run (X);
%! assert (size (U), [3 2 2]);
%! assert (size (S), [2 2 2]);
%! assert (size (V), [2 2 2]);
%! for t = 1:2
%!   assert (U(:, :, t) * S(:, :, t) * V(:, :, t)', X(:, :, t), 1e-14);
%! endfor
%! [u, s, v] = lumblocks_run ("lumfactor", [3 2], X);
%! assert ({U(:), S(:), V(:)}, {u(:), s(:), v(:)});

%!demo
%! [U, S, V] = lumfactor_run ([1 2; 3 4; 5 6])
